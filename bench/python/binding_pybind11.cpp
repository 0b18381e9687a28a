// The pybind11 side of the binding comparison: icv.decode's conversion code
// bound with pybind11 in the cheapest way it offers (arguments taken as
// Python objects, defaults made once), and a function that only takes the
// same arguments.
#include "icvpy.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(binding_pybind11, m) {
    m.def(
        "decode",
        [](py::object data, py::object encoding, py::object errors) {
            PyObject *args[3] = {data.ptr(), encoding.ptr(), errors.ptr()};
            PyObject *r = icvpy::decode(nullptr, args, 3, nullptr);
            if (r == nullptr) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(r);
        },
        py::arg("data"), py::arg("encoding") = "ms-cp949", py::arg("errors") = "strict");
    m.def(
        "noop", [](py::object, py::object, py::object) {}, py::arg("data"),
        py::arg("encoding") = "ms-cp949", py::arg("errors") = "strict");
}
