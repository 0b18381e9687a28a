// What the host library knows: its modules, its aliases, and the names a
// pair resolves to.  The package builds its list of encodings from these at
// run time.
#include "icvpy.h"

#include <cerrno>

namespace icvpy {

namespace {

// PyList_Append takes its own reference, so the tuple is released on both paths. A -1 leaves a
// Python exception set, which finish() then keeps.
int add_pair(const char *a, const char *b, PyObject *list) {
    PyObject *t = Py_BuildValue("(ss)", a, b);
    if (t == nullptr) return -1;
    int r = PyList_Append(list, t);
    Py_DECREF(t);
    return r < 0 ? -1 : 0;
}

// Takes over the caller's reference to the list: handed on when r is 0, released otherwise. An
// exception raised in add_pair() takes precedence over one made from errno.
PyObject *finish(int r, PyObject *list) {
    if (r == 0) return list;
    Py_DECREF(list);
    if (!PyErr_Occurred()) set_host_error(errno, nullptr, nullptr);
    return nullptr;
}

} // namespace

PyObject *list_modules(PyObject *, PyObject *) {
    PyObject *list = PyList_New(0);
    if (list == nullptr) return nullptr;
    // The lambda captures nothing, so that it converts to a plain function pointer; the list
    // reaches it through `arg` instead.
    int r = icv_list(
        nullptr,
        [](const char *from, const char *to, const char *, void *arg) {
            return add_pair(from, to, static_cast<PyObject *>(arg));
        },
        list);
    return finish(r, list);
}

PyObject *list_aliases(PyObject *, PyObject *) {
    PyObject *list = PyList_New(0);
    if (list == nullptr) return nullptr;
    int r = icv_list_aliases(
        nullptr,
        [](const char *alias, const char *name, void *arg) {
            return add_pair(alias, name, static_cast<PyObject *>(arg));
        },
        list);
    return finish(r, list);
}

PyObject *codesets(PyObject *, PyObject *args) {
    const char *from, *to;
    if (!PyArg_ParseTuple(args, "ss", &from, &to)) return nullptr;
    // The host takes the target first, the reverse of the Python argument order.
    icv_handle *h = icv_open(to, from, 0);
    if (h == nullptr) {
        set_host_error(errno, from, to);
        return nullptr;
    }
    const char *cf = "", *ct = "";
    icv_codesets(h, &cf, &ct);
    // Copies both names into new str objects while the handle they were read from is still open.
    PyObject *r = Py_BuildValue("(ss)", cf, ct);
    icv_close(h);
    return r;
}

} // namespace icvpy
