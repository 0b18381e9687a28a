// The output buffer, and replacement text written in the output's form.
#include "icvpy.h"

namespace icvpy {

bool Buffer::reserve(size_t room) {
    if (cap_ - size_ >= room) return true;
    size_t cap = cap_;
    while (cap - size_ < room) {
        if (cap > PY_SSIZE_T_MAX / 2) {
            PyErr_NoMemory();
            return false;
        }
        cap *= 2;
    }
    char *p =
        static_cast<char *>(data_ == inline_ ? PyMem_RawMalloc(cap) : PyMem_RawRealloc(data_, cap));
    if (p == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    if (data_ == inline_) std::memcpy(p, inline_, size_);
    data_ = p;
    cap_ = cap;
    return true;
}

bool Buffer::append(const void *p, size_t n) {
    if (!reserve(n)) return false;
    std::memcpy(data_ + size_, p, n);
    size_ += n;
    return true;
}

// ASCII text as the output's form spells it; a codeset that is no Unicode
// form is taken to be ASCII-compatible, as every one the modules write is.
bool Buffer::append_ascii(const char *text, Form form) {
    size_t n = std::strlen(text);
    size_t unit = form == Form::ucs4le || form == Form::ucs4be     ? 4
                  : form == Form::utf16le || form == Form::utf16be ? 2
                                                                   : 1;
    if (!reserve(n * unit)) return false;
    bool big = form == Form::utf16be || form == Form::ucs4be;
    for (size_t i = 0; i < n; ++i) {
        char *u = data_ + size_ + i * unit;
        std::memset(u, 0, unit);
        u[big ? unit - 1 : 0] = text[i];
    }
    size_ += n * unit;
    return true;
}

Form form_of(const char *codeset) {
    static const struct {
        const char *name;
        Form form;
    } forms[] = {{"UTF-8", Form::utf8},
                 {"UTF-16LE", Form::utf16le},
                 {"UTF-16BE", Form::utf16be},
                 {"UCS-4LE", Form::ucs4le},
                 {"UCS-4BE", Form::ucs4be}};
    for (const auto &f : forms)
        if (std::strcmp(f.name, codeset) == 0) return f.form;
    return Form::ascii_compatible;
}

} // namespace icvpy
