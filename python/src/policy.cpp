// The error modes: what each does with an illegal sequence, a character the
// target lacks and a character cut off by the end of the input.
#include "policy.h"

#include <cstdio>

namespace icvpy {

bool ModePolicy::illegal(size_t off, size_t n, bool incomplete, Buffer &out) {
    if (illegal_seen++ == 0) first_illegal = off;
    switch (mode_) {
    case Mode::strict:
        return fail(off, n,
                    incomplete ? "incomplete multibyte sequence" : "illegal multibyte sequence");
    case Mode::ignore: return true;
    case Mode::replace: return replacement(out);
    case Mode::surrogateescape: return escape(off, n, out);
    case Mode::hex:
        for (size_t i = 0; i < n; ++i) {
            char form[8];
            std::snprintf(form, sizeof form, "IL--%02X", static_cast<unsigned char>(in_[off + i]));
            if (!out.append_ascii(form, form_)) return false;
        }
        return true;
    }
    return true;
}

DecodePolicy::DecodePolicy(Mode mode, PyObject *encoding, PyObject *object, const char *in,
                           size_t len)
    : ModePolicy(mode, in, PY_BIG_ENDIAN ? Form::utf16be : Form::utf16le), encoding_(encoding),
      object_(object), len_(len) {
    out_per_in = 2;
}

// The exception names the caller's own object when it is the bytes
// converted, so that raising copies nothing.
bool DecodePolicy::fail(size_t off, size_t n, const char *reason) {
    PyObject *obj =
        object_ != nullptr && PyBytes_Check(object_) && PyBytes_AS_STRING(object_) == in_
            ? (Py_INCREF(object_), object_)
            : PyBytes_FromStringAndSize(in_, static_cast<Py_ssize_t>(len_));
    if (obj == nullptr) return false;
    PyObject *exc = PyObject_CallFunction(PyExc_UnicodeDecodeError, "OOnns", encoding_, obj,
                                          static_cast<Py_ssize_t>(off),
                                          static_cast<Py_ssize_t>(off + n), reason);
    Py_DECREF(obj);
    if (exc != nullptr) {
        PyErr_SetObject(PyExc_UnicodeDecodeError, exc);
        Py_DECREF(exc);
    }
    return false;
}

bool DecodePolicy::non_identical(size_t off, size_t n) {
    return fail(off, n, "character not representable in the target");
}

// Python's lossless convention: bytes 80..FF as U+DC80..U+DCFF; a sequence
// holding an ASCII byte cannot be escaped and raises as strict does.
bool DecodePolicy::escape(size_t off, size_t n, Buffer &out) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(in_[off + i]) < 0x80)
            return fail(off, n, "illegal multibyte sequence");
    for (size_t i = 0; i < n; ++i) {
        Py_UCS2 c = 0xDC00 + static_cast<unsigned char>(in_[off + i]);
        if (!out.append(&c, sizeof c)) return false;
    }
    return true;
}

bool DecodePolicy::replacement(Buffer &out) {
    Py_UCS2 c = 0xFFFD;
    return out.append(&c, sizeof c);
}

EncodePolicy::EncodePolicy(Mode mode, PyObject *encoding, PyObject *text, const char *in,
                           size_t unit, Form out_form)
    : ModePolicy(mode, in, out_form), encoding_(encoding), text_(text), unit_(unit) {
    out_per_in = 2;
}

Py_ssize_t EncodePolicy::index_of(size_t off) {
    off += base_;
    if (unit_ != 0) return static_cast<Py_ssize_t>((off + unit_ - 1) / unit_);
    if (off < walked_off_) walked_off_ = 0, walked_index_ = 0;
    Py_ssize_t len = PyUnicode_GET_LENGTH(text_);
    while (walked_off_ < off && walked_index_ < len)
        walked_off_ += PyUnicode_READ_CHAR(text_, walked_index_++) > 0xFFFF ? 4 : 2;
    return walked_index_;
}

// Code point indexes of the input bytes [off, off + n).  A UCS-2 string may
// hold a high and a low surrogate side by side, which the module reads as
// one character: as Python does, only the first is at fault.
void EncodePolicy::span(size_t off, size_t n, Py_ssize_t *start, Py_ssize_t *end) {
    *start = index_of(off);
    *end = index_of(off + n);
    if (unit_ != 1 && *end - *start == 2 &&
        Py_UNICODE_IS_HIGH_SURROGATE(PyUnicode_READ_CHAR(text_, *start)))
        *end = *start + 1;
}

bool EncodePolicy::fail(size_t off, size_t n, const char *reason) {
    Py_ssize_t start, end;
    span(off, n, &start, &end);
    PyObject *exc = PyObject_CallFunction(PyExc_UnicodeEncodeError, "OOnns", encoding_, text_,
                                          start, end, reason);
    if (exc != nullptr) {
        PyErr_SetObject(PyExc_UnicodeEncodeError, exc);
        Py_DECREF(exc);
    }
    return false;
}

bool EncodePolicy::non_identical(size_t off, size_t n) {
    return fail(off, n, "character not representable in the target");
}

// U+DC80..U+DCFF back into the bytes they stand for; any other code point
// the module stopped at raises as strict does.
bool EncodePolicy::escape(size_t off, size_t n, Buffer &out) {
    Py_ssize_t start, end;
    span(off, n, &start, &end);
    for (Py_ssize_t i = start; i < end; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text_, i);
        if (c < 0xDC80 || c > 0xDCFF) return fail(off, n, "surrogates not allowed");
    }
    for (Py_ssize_t i = start; i < end; ++i) {
        char b = static_cast<char>(PyUnicode_READ_CHAR(text_, i) - 0xDC00);
        if (!out.append(&b, 1)) return false;
    }
    return true;
}

} // namespace icvpy
