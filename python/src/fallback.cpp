// The Python function that serves the error handler names the extension
// does not know (icv._fallback.fallback), set once when the package loads.
#include "icvpy.h"

namespace icvpy {

namespace {
PyObject *fallback_fn = nullptr;
}

PyObject *set_fallback(PyObject *, PyObject *f) {
    Py_XSETREF(fallback_fn, Py_NewRef(f));
    Py_RETURN_NONE;
}

PyObject *fallback() {
    return fallback_fn;
}

} // namespace icvpy
