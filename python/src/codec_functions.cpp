// CodecFunctions(encoding): the decode and encode functions of one codec,
// bound methods that Python's codec machinery calls without building
// keyword dictionaries.
#include "icvpy.h"

namespace icvpy {

namespace {

// The one field is an owned reference. PyType_GenericNew zero-fills the object, so it is null
// until init() has succeeded, and the code below has to allow for that.
struct CodecFunctions {
    PyObject_HEAD PyObject *encoding;
};

// The "U" format accepts only a str and lends the reference, so a new one is taken to keep. Python
// code may call __init__ again: Py_XSETREF stores the new encoding before it releases the old one.
int init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"encoding", nullptr};
    PyObject *enc;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "U", const_cast<char **>(names), &enc)) return -1;
    Py_XSETREF(reinterpret_cast<CodecFunctions *>(self)->encoding, Py_NewRef(enc));
    return 0;
}

// An instance of a heap type holds a reference to its type. The type is read before tp_free, since
// self is gone afterwards, and released last.
void dealloc(PyObject *self) {
    Py_XDECREF(reinterpret_cast<CodecFunctions *>(self)->encoding);
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Returns a borrowed reference, or null with ValueError set when __new__ ran without __init__.
PyObject *encoding_of(PyObject *self) {
    PyObject *e = reinterpret_cast<CodecFunctions *>(self)->encoding;
    if (e == nullptr) PyErr_SetString(PyExc_ValueError, "CodecFunctions was not initialised");
    return e;
}

// Puts the stored encoding between the caller's input and errors by way of codec_call(), which
// returns the pair (result, input length).
PyObject *dec(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *e = encoding_of(self);
    return e != nullptr ? codec_call(true, e, args, nargs, kwnames) : nullptr;
}

PyObject *enc(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *e = encoding_of(self);
    return e != nullptr ? codec_call(false, e, args, nargs, kwnames) : nullptr;
}

PyMethodDef methods[] = {
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dec)),
     METH_FASTCALL | METH_KEYWORDS,
     "decode($self, /, input, errors='strict')\n--\n\n(icv.decode(input, encoding, errors), "
     "bytes consumed)"},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(enc)),
     METH_FASTCALL | METH_KEYWORDS,
     "encode($self, /, input, errors='strict')\n--\n\n(icv.encode(input, encoding, errors), "
     "characters consumed)"},
    {nullptr, nullptr, 0, nullptr}};

} // namespace

// The slots and the spec may live on the stack because PyType_FromSpec reads them during the call,
// but the type keeps pointing at `methods`, which therefore has to be static.
bool add_codec_type(PyObject *module) {
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
                           {Py_tp_init, reinterpret_cast<void *>(init)},
                           {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
                           {Py_tp_methods, methods},
                           {Py_tp_doc, const_cast<char *>("CodecFunctions(encoding): a codec's "
                                                          "decode and encode.")},
                           {0, nullptr}};
    PyType_Spec type_desc = {"icv._icv.CodecFunctions", sizeof(CodecFunctions), 0,
                             Py_TPFLAGS_DEFAULT, slots};
    PyObject *type = PyType_FromSpec(&type_desc);
    if (type == nullptr) return false;
    // PyModule_AddObjectRef takes a reference of its own, so ours is dropped whether or not it
    // succeeded.
    int r = PyModule_AddObjectRef(module, "CodecFunctions", type);
    Py_DECREF(type);
    return r == 0;
}

} // namespace icvpy
