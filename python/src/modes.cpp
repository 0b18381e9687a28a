// The error modes by name, and the behaviour word each opens handles with.
#include "icvpy.h"

namespace icvpy {

bool parse_mode(PyObject *errors, Mode *mode) {
    static const struct {
        const char *name;
        Mode mode;
    } modes[] = {{"strict", Mode::strict},
                 {"ignore", Mode::ignore},
                 {"replace", Mode::replace},
                 {"surrogateescape", Mode::surrogateescape},
                 {"icv-hex", Mode::hex}};
    for (const auto &m : modes)
        if (PyUnicode_CompareWithASCIIString(errors, m.name) == 0) {
            *mode = m.mode;
            return true;
        }
    return false;
}

// Illegal input always stops the module: it is handled, counted and placed
// by the policies.  A character the target lacks is dropped, written as
// NI--XX, or left to the module's '?', and stops nothing: strict and
// surrogateescape find it after the call.  Encoding with icv-hex also
// restores IL--XX, so that what decoding with icv-hex wrote comes back.
int handle_flags(Mode mode, bool restore_hex) {
    switch (mode) {
    case Mode::ignore: return ICV_DISCARD_NON_ID;
    case Mode::hex: return ICV_HEX_NON_ID | (restore_hex ? ICV_RESTORE_HEX_ILLEGAL : 0);
    default: return 0;
    }
}

} // namespace icvpy
