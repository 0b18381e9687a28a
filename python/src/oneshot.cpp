// icv.decode() and icv.encode(): one whole conversion with a pooled handle.
#include "policy.h"

namespace icvpy {

namespace {

PyObject *default_encoding() {
    static PyObject *s = PyUnicode_InternFromString("ms-cp949");
    return s;
}
PyObject *default_errors() {
    static PyObject *s = PyUnicode_InternFromString("strict");
    return s;
}

// Errors names we do not know go to the Python-level fallback, which looks
// the handler up in the codecs registry.
PyObject *call_fallback(const char *what, PyObject *obj, PyObject *encoding, PyObject *errors) {
    PyObject *f = fallback();
    if (f == nullptr) {
        PyErr_Format(PyExc_LookupError, "unknown error handler name '%U'", errors);
        return nullptr;
    }
    return PyObject_CallFunction(f, "sOOO", what, obj, encoding, errors);
}

// Converts with a handle of `pool` under `policy`, the handle put back
// afterwards (reset first when the conversion stopped early).
bool run(Pool &pool, const char *in, size_t len, Buffer &out, Policy &policy) {
    icv_handle *h = pool.take();
    if (h == nullptr) return false;
    Py_ssize_t r = drive(h, in, len, out, policy, true);
    if (r < 0) reset_handle(h);
    pool.give(h);
    return r >= 0;
}

} // namespace

PyObject *decode(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *const names[] = {"data", "encoding", "errors"};
    PyObject *a[3] = {nullptr, default_encoding(), default_errors()};
    if (!parse_args(args, nargs, kwnames, "decode", a, names, 3)) return nullptr;
    Codec *c = find_codec(a[1], a[2]);
    if (c == nullptr) return PyErr_Occurred() ? nullptr : call_fallback("decode", a[0], a[1], a[2]);
    Py_buffer view;
    if (PyObject_GetBuffer(a[0], &view, PyBUF_SIMPLE) < 0) return nullptr;
    const char *in = static_cast<const char *>(view.buf);
    size_t len = static_cast<size_t>(view.len);
    Buffer out(Buffer::Result::str);
    DecodePolicy policy(c->mode, c->name, a[0], in, len);
    bool ok = run(c->decode, in, len, out, policy);
    PyBuffer_Release(&view);
    return ok ? out.finish() : nullptr;
}

namespace {

// The bytes a str is read from and the pool that reads them: its own
// memory where a module reads that form (ASCII as UTF-8, UCS-2 as UTF-16);
// for icv-hex a copy as UTF-8, so that the NI--XX forms written do not
// depend on how the str happens to be stored.  Any other str is read as
// UTF-16 a slice at a time (encode_widened); UCS-4 is never read, as its
// reader drops U+FEFF.
struct Source {
    Pool *pool = nullptr;
    const char *data = nullptr;
    size_t len = 0, unit = 1;
    PyObject *owner = nullptr; // a bytes copy, when one was made
    bool widened = false;
};

bool choose_source(Codec *c, PyObject *text, Source &s) {
    size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text));
    void *data = PyUnicode_DATA(text);
    if (PyUnicode_IS_ASCII(text)) {
        s.pool = &c->from_utf8;
        s.data = static_cast<const char *>(data);
        s.len = n;
    } else if (c->mode == Mode::hex) {
        s.owner = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
        if (s.owner == nullptr) return false;
        s.pool = &c->from_utf8;
        s.data = PyBytes_AS_STRING(s.owner);
        s.len = static_cast<size_t>(PyBytes_GET_SIZE(s.owner));
    } else if (PyUnicode_KIND(text) == PyUnicode_2BYTE_KIND) {
        s.pool = &c->from_utf16;
        s.data = static_cast<const char *>(data);
        s.len = n * 2;
        s.unit = 2;
    } else {
        // Offsets count UTF-16 units, pairs past U+FFFF among them.
        s.pool = &c->from_utf16;
        s.widened = true;
        s.unit = PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND ? 2 : 0;
    }
    return true;
}

} // namespace

PyObject *encode(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *const names[] = {"text", "encoding", "errors"};
    PyObject *a[3] = {nullptr, default_encoding(), default_errors()};
    if (!parse_args(args, nargs, kwnames, "encode", a, names, 3)) return nullptr;
    if (!PyUnicode_Check(a[0])) {
        PyErr_Format(PyExc_TypeError, "encode() argument 'text' must be str, not %.100s",
                     Py_TYPE(a[0])->tp_name);
        return nullptr;
    }
    Codec *c = find_codec(a[1], a[2]);
    if (c == nullptr) return PyErr_Occurred() ? nullptr : call_fallback("encode", a[0], a[1], a[2]);
    Source s;
    if (!choose_source(c, a[0], s)) return nullptr;
    Buffer out;
    EncodePolicy policy(c->mode, c->name, a[0], s.data, s.unit, s.pool->to_form);
    bool ok = s.widened ? encode_widened(*s.pool, a[0], out, policy)
                        : run(*s.pool, s.data, s.len, out, policy);
    Py_XDECREF(s.owner);
    return ok ? out.finish() : nullptr;
}

} // namespace icvpy

namespace icvpy {

namespace {

Py_ssize_t byte_length(PyObject *data) {
    if (PyBytes_Check(data)) return PyBytes_GET_SIZE(data);
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return -1;
    Py_ssize_t n = view.len;
    PyBuffer_Release(&view);
    return n;
}

} // namespace

// The functions of a codec (codecs.CodecInfo's decode and encode), as
// methods of an object holding the encoding: (result, input length).  In C
// because Python calls them for every bytes.decode() and str.encode() of
// the codec.
PyObject *codec_call(bool dec, PyObject *encoding, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
    static const char *const names[] = {"input", "errors"};
    PyObject *a[2] = {nullptr, default_errors()};
    if (!parse_args(args, nargs, kwnames, dec ? "decode" : "encode", a, names, 2)) return nullptr;
    PyObject *fwd[3] = {a[0], encoding, a[1]};
    PyObject *r = dec ? decode(nullptr, fwd, 3, nullptr) : encode(nullptr, fwd, 3, nullptr);
    if (r == nullptr) return nullptr;
    Py_ssize_t n = dec ? byte_length(a[0]) : PyUnicode_GET_LENGTH(a[0]);
    if (n < 0) {
        Py_DECREF(r);
        return nullptr;
    }
    return Py_BuildValue("(Nn)", r, n);
}

} // namespace icvpy
