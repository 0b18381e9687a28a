// Argument parsing for the fast-call functions: positional arguments, then
// keywords by name.  Spelled out because the generic parsers cost more than
// a short conversion does.
#include "icvpy.h"

namespace icvpy {

// Fills out, one slot per name, with borrowed references: positional arguments by index, then
// keywords matched by name. Slots for arguments not passed are left untouched, so the caller must
// null all count of them beforehand; only the first is required. On failure a TypeError is set and
// false returned.
bool parse_args(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, const char *fname,
                PyObject **out, const char *const *names, size_t count) {
    if (static_cast<size_t>(nargs) > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zu arguments (%zd given)", fname, count,
                     nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i)
        out[i] = args[i];
    Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, k);
        size_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key, names[i]) != 0)
            ++i;
        if (i == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname,
                         key);
            return false;
        }
        // With nargs 2, a keyword naming slot 0 or 1 collides with a positional value.
        if (i < static_cast<size_t>(nargs)) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname,
                         names[i]);
            return false;
        }
        // Keyword values follow the positional ones in args, in kwnames order.
        out[i] = args[nargs + k];
    }
    if (out[0] == nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", fname, names[0]);
        return false;
    }
    return true;
}

} // namespace icvpy
