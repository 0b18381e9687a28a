// The C API side of the binding comparison: a function that parses the
// arguments of icv.decode() as icv's extension does and returns None, to
// time the binding alone.  (The real icv.decode is the C API binding of the
// conversion.)
#include "icvpy.h"

namespace {

PyObject *noop(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *const names[] = {"data", "encoding", "errors"};
    PyObject *a[3] = {nullptr, nullptr, nullptr};
    if (!icvpy::parse_args(args, nargs, kwnames, "noop", a, names, 3)) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {{"noop", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(noop)),
                          METH_FASTCALL | METH_KEYWORDS, "noop(data, encoding=..., errors=...)"},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "binding_capi",
                          nullptr,
                          -1,
                          methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

} // namespace

PyMODINIT_FUNC PyInit_binding_capi() {
    return PyModule_Create(&module_def);
}
