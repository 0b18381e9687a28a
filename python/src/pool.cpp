// Open handles kept between calls, and the codecs that own them, looked up
// by the objects the caller passes so that a call with the same encoding and
// errors strings as the last one finds its codec by two pointer compares.
#include "icvpy.h"

#include <cerrno>

namespace icvpy {

namespace {

// A handful of idle handles per pool covers the threads that convert at
// once; more are closed when given back.
constexpr size_t max_idle = 8;

struct CacheSlot {
    PyObject *encoding = nullptr, *errors = nullptr; // strong references
    Codec *codec = nullptr;
};
CacheSlot recent[8];
size_t next_slot = 0;
// Every codec made, by (encoding, errors) as strings: capsules holding them.
PyObject *codecs_by_name = nullptr;

void close_codec(PyObject *capsule) {
    auto *c = static_cast<Codec *>(PyCapsule_GetPointer(capsule, nullptr));
    for (Pool *p : {&c->decode, &c->from_utf8, &c->from_utf16})
        for (icv_handle *h : p->idle)
            icv_close(h);
    Py_XDECREF(c->name);
    delete c;
}

void init_pool(Pool &p, const char *from, const char *to, int flags) {
    p.from = from;
    p.to = to;
    p.flags = flags;
    p.to_form = form_of(to);
}

Codec *make_codec(PyObject *encoding, Mode mode) {
    const char *name = PyUnicode_AsUTF8(encoding);
    if (name == nullptr) return nullptr;
    auto *c = new Codec;
    c->name = Py_NewRef(encoding);
    c->mode = mode;
    int flags = handle_flags(mode, false), encode_flags = handle_flags(mode, true);
    init_pool(c->decode, name, native_utf16, flags);
    init_pool(c->from_utf8, "UTF-8", name, encode_flags);
    init_pool(c->from_utf16, native_utf16, name, encode_flags);
    return c;
}

Codec *codec_by_name(PyObject *encoding, PyObject *errors, Mode mode) {
    if (codecs_by_name == nullptr && (codecs_by_name = PyDict_New()) == nullptr) return nullptr;
    PyObject *key = PyTuple_Pack(2, encoding, errors);
    if (key == nullptr) return nullptr;
    PyObject *capsule = PyDict_GetItemWithError(codecs_by_name, key);
    Codec *c = nullptr;
    if (capsule != nullptr) {
        c = static_cast<Codec *>(PyCapsule_GetPointer(capsule, nullptr));
    } else if (!PyErr_Occurred() && (c = make_codec(encoding, mode)) != nullptr) {
        capsule = PyCapsule_New(c, nullptr, close_codec);
        if (capsule == nullptr || PyDict_SetItem(codecs_by_name, key, capsule) < 0) c = nullptr;
        Py_XDECREF(capsule);
    }
    Py_DECREF(key);
    return c;
}

} // namespace

icv_handle *Pool::take() {
    if (!idle.empty()) {
        icv_handle *h = idle.back();
        idle.pop_back();
        return h;
    }
    icv_handle *h = icv_open(to.c_str(), from.c_str(), flags);
    if (h == nullptr) set_host_error(errno, from.c_str(), to.c_str());
    return h;
}

void Pool::give(icv_handle *h) {
    if (idle.size() < max_idle)
        idle.push_back(h);
    else
        icv_close(h);
}

Codec *find_codec(PyObject *encoding, PyObject *errors) {
    for (const CacheSlot &s : recent)
        if (s.encoding == encoding && s.errors == errors) return s.codec;
    if (!PyUnicode_Check(encoding) || !PyUnicode_Check(errors)) {
        PyErr_SetString(PyExc_TypeError, "encoding and errors must be str");
        return nullptr;
    }
    Mode mode;
    if (!parse_mode(errors, &mode)) return nullptr;
    Codec *c = codec_by_name(encoding, errors, mode);
    if (c == nullptr) return nullptr;
    CacheSlot &s = recent[next_slot++ % (sizeof recent / sizeof recent[0])];
    Py_XDECREF(s.encoding);
    Py_XDECREF(s.errors);
    s = CacheSlot{Py_NewRef(encoding), Py_NewRef(errors), c};
    return c;
}

void set_host_error(int err, const char *from, const char *to) {
    const char *msg = icv_last_error();
    if (err == ENOENT && from != nullptr && to != nullptr) {
        PyErr_Format(PyExc_LookupError, "no conversion from %s to %s: %s", from, to, msg);
        return;
    }
    if (err == EINVAL && from != nullptr) {
        PyErr_Format(PyExc_LookupError, "bad encoding name: %s", msg);
        return;
    }
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    if (msg != nullptr && *msg != '\0') {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        PyErr_Format(type, "%s (%s)", msg, std::strerror(err));
        Py_DECREF(type);
    }
}

} // namespace icvpy
