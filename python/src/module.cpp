// The extension module icv._icv: the conversion functions and types that
// the package icv re-exports.
#include "icvpy.h"

namespace icvpy {

namespace {

// Python keeps pointers into this table, so it must last as long as the module. decode and encode
// take the fast-call signature with keywords, which differs from PyCFunction, hence the cast
// through void (*)(). The part of each docstring before "--" becomes the function's text
// signature, so the defaults spelled there must be kept equal to default_encoding() and
// default_errors() by hand.
PyMethodDef methods[] = {
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decode)),
     METH_FASTCALL | METH_KEYWORDS,
     "decode($module, /, data, encoding='ms-cp949', errors='strict')\n--\n\n"
     "Decodes bytes (any bytes-like object) in one of the host library's encodings.\n"
     "errors: 'strict' raises UnicodeDecodeError with the start and end of the illegal\n"
     "sequence as the module delimits it; 'ignore' drops it; 'replace' writes U+FFFD;\n"
     "'surrogateescape' writes each byte XX as U+DCXX; 'icv-hex' writes IL--XX for each\n"
     "byte; any other name is looked up with codecs.lookup_error()."},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(encode)),
     METH_FASTCALL | METH_KEYWORDS,
     "encode($module, /, text, encoding='ms-cp949', errors='strict')\n--\n\n"
     "Encodes a str into one of the host library's encodings.\n"
     "errors: 'strict' raises UnicodeEncodeError for a character the encoding lacks or a\n"
     "lone surrogate; 'ignore' drops it; 'replace' writes '?'; 'surrogateescape' writes\n"
     "U+DC80..U+DCFF back as bytes 80..FF; 'icv-hex' writes NI--XX for each UTF-8 byte of\n"
     "a character the encoding lacks and turns IL--XX back into byte XX; any other name is\n"
     "looked up with codecs.lookup_error()."},
    {"list_modules", list_modules, METH_NOARGS,
     "list_modules() -> list[tuple[str, str]]: the (from, to) pairs of the modules found."},
    {"list_aliases", list_aliases, METH_NOARGS,
     "list_aliases() -> list[tuple[str, str]]: the (alias, name) pairs the host accepts."},
    {"codesets", codesets, METH_VARARGS,
     "codesets(from_, to) -> tuple[str, str]: the names the module of that pair has."},
    {"_set_fallback", set_fallback, METH_O,
     "Sets the function that handles error handler names not built in."},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 says that the module keeps its state in C globals, such as the fallback function
// and the interned default names, and so does not support being set up separately in several
// interpreters.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "icv._icv",
                          "The compiled part of icv over the host library libicvhost.",
                          -1,
                          methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

} // namespace

} // namespace icvpy

// Python finds this function by name: PyInit_ followed by the last part of icv._icv. It has C
// linkage through PyMODINIT_FUNC and returns a new reference, or null with an exception set.
PyMODINIT_FUNC PyInit__icv() {
    PyObject *m = PyModule_Create(&icvpy::module_def);
    if (m == nullptr) return nullptr;
    // The steps stop at the first failure, whose exception is passed on, and releasing the module
    // drops what was already added. The first two report failure as false, the last as a negative
    // number. On a little-endian machine native_utf16 is "UTF-16LE".
    if (!icvpy::add_stream_types(m) || !icvpy::add_codec_type(m) ||
        PyModule_AddStringConstant(m, "native_utf16", icvpy::native_utf16) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
