// What the module must give for an input and a behaviour word, worked out
// from the oracle's characters and the behaviours' rules alone: one call
// with ample room, then a flush.
#ifndef ICV_TEST_REFERENCE_MODEL_H
#define ICV_TEST_REFERENCE_MODEL_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/cp949_oracle.h"
#include "tests/test_support.h"

inline constexpr int RESTORE_BITS = RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID;

// Value of an ASCII hexadecimal digit, or -1.
int hex_value(unsigned char c);

// How many bytes from `at` (looking no further than `end`) agree with a hex
// form that the restoration bits of `flags` would recognise: 6 is a form.
size_t form_match(const bytes &in, size_t at, size_t end, int flags);

struct model_result {
    bytes out;
    int err = 0;
    size_t consumed = 0;
    std::vector<bool> tried; // positions where a character (or a form) begins
};

// How the model writes one character: UCS-4LE unless a test asks for the
// form of another target.  A restored hex form is a raw byte either way.
using char_writer = std::function<void(bytes &out, uint32_t cp)>;

// `from` is the edition of the code page the input is in; `start` goes
// before the first character written (a target's byte-order mark).
model_result model(const bytes &in, int flags, const char_writer &write = put_ucs4le,
                   cp949_oracle::edition from = cp949_oracle::edition::ms_cp949,
                   const bytes &start = {});

// "flags 0x... input [..]", for failure messages.
std::string describe(const bytes &in, int flags);

#endif
