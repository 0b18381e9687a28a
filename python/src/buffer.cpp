// The output buffer, and replacement text written in the output's form.
#include "icvpy.h"

#include <algorithm>

#include <sys/mman.h>

namespace icvpy {

namespace {

// A long result is written from start to end once: in huge pages that
// costs one page fault in 512, where the system gives them only on request.
void ask_for_huge_pages(char *p, size_t n) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = 2u << 20;
    if (n < 4 * huge) return;
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
    if (e > a) madvise(reinterpret_cast<void *>(a), e - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace

bool Buffer::reserve(size_t room) {
    if (cap_ - size_ >= room) return true;
    if (room > PY_SSIZE_T_MAX / 4 - size_ || cap_ > PY_SSIZE_T_MAX / 4) {
        PyErr_NoMemory();
        return false;
    }
    return grow(std::max(cap_ * 2, size_ + room));
}

// Moves the data into (or enlarges) the result object.
bool Buffer::grow(size_t cap) {
    bool str = result_ == Result::str;
    Py_ssize_t units = static_cast<Py_ssize_t>(str ? cap / 2 : cap);
    if (obj_ == nullptr) {
        obj_ = str ? PyUnicode_New(units, 0xFFFF) : PyBytes_FromStringAndSize(nullptr, units);
        if (obj_ == nullptr) return false;
        char *p = str ? static_cast<char *>(PyUnicode_DATA(obj_)) : PyBytes_AS_STRING(obj_);
        std::memcpy(p, inline_, size_);
    } else if ((str ? PyUnicode_Resize(&obj_, units) : _PyBytes_Resize(&obj_, units)) < 0) {
        obj_ = nullptr; // released by the failed resize
        return false;
    }
    data_ = str ? static_cast<char *>(PyUnicode_DATA(obj_)) : PyBytes_AS_STRING(obj_);
    cap_ = str ? static_cast<size_t>(units) * 2 : static_cast<size_t>(units);
    ask_for_huge_pages(data_ + size_, cap_ - size_);
    return true;
}

PyObject *Buffer::finish() {
    if (result_ == Result::str) return finish_str();
    if (obj_ == nullptr) return PyBytes_FromStringAndSize(data_, static_cast<Py_ssize_t>(size_));
    PyObject *r = obj_;
    obj_ = nullptr;
    return _PyBytes_Resize(&r, static_cast<Py_ssize_t>(size_)) < 0 ? nullptr : r;
}

// The units are those of a str of kind 2 unless they hold surrogates
// (pairs for characters past U+FFFF, or the lone ones of surrogateescape),
// and the str must be narrower when every character is below U+0100.
void Buffer::scan() {
    if (result_ != Result::str) return;
    const Py_UCS2 *u = reinterpret_cast<const Py_UCS2 *>(data_);
    // OR-ed, branch-free, so that the loop is vectorised: any unit past
    // U+00FF shows in the high byte of `bits`.
    Py_UCS2 bits = 0, surrogates = 0;
    for (size_t i = scanned_ / 2, n = size_ / 2; i < n; ++i) {
        Py_UCS2 c = u[i];
        bits |= c;
        surrogates |= static_cast<Py_UCS2>((c & 0xF800) == 0xD800);
    }
    surrogates_ |= surrogates;
    wide_ |= bits > 0xFF;
    scanned_ = size_ & ~static_cast<size_t>(1);
}

PyObject *Buffer::finish_str() {
    scan();
    const Py_UCS2 *u = reinterpret_cast<const Py_UCS2 *>(data_);
    size_t n = size_ / 2;
    if (surrogates_ != 0) {
        int order = PY_BIG_ENDIAN ? 1 : -1;
        return PyUnicode_DecodeUTF16(data_, static_cast<Py_ssize_t>(size_), "surrogatepass",
                                     &order);
    }
    if (obj_ == nullptr || wide_ == 0)
        return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, u, static_cast<Py_ssize_t>(n));
    PyObject *r = obj_;
    obj_ = nullptr;
    return PyUnicode_Resize(&r, static_cast<Py_ssize_t>(n)) < 0 ? nullptr : r;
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
