// The types Decoder, Encoder (for the codecs' incremental classes) and
// Converter (bytes to bytes), over the shared stream core.
#include "stream.h"

#include <structmember.h>

namespace icvpy {

namespace {

// The null checks cover an object whose __init__ never ran or failed. Instances of a heap type own
// a reference to it, so the type is read before the memory is freed and released after.
void stream_dealloc(PyObject *self) {
    auto *s = reinterpret_cast<StreamObject *>(self);
    if (s->h != nullptr) icv_close(s->h);
    delete s->carry;
    Py_XDECREF(s->name);
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

bool mode_arg(PyObject *errors, Mode *mode, bool allow_escape) {
    if (!parse_mode(errors, mode)) {
        PyErr_Format(PyExc_LookupError, "unknown error handler name '%U' for a stream", errors);
        return false;
    }
    if (*mode == Mode::surrogateescape && !allow_escape) {
        PyErr_SetString(PyExc_ValueError, "surrogateescape needs a str on one side");
        return false;
    }
    return true;
}

int decoder_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"encoding", "errors", nullptr};
    PyObject *enc, *errors = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "U|U", const_cast<char **>(names), &enc, &errors))
        return -1;
    Mode mode = Mode::strict;
    if (errors != nullptr && !mode_arg(errors, &mode, true)) return -1;
    // The target is fixed at native UTF-16, the form in which DecodePolicy writes its replacements
    // and escapes and from which the str is built.
    return stream_open(reinterpret_cast<StreamObject *>(self), StreamKind::decoder, enc,
                       native_utf16, nullptr, mode);
}

int encoder_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"encoding", "errors", nullptr};
    PyObject *enc, *errors = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "U|U", const_cast<char **>(names), &enc, &errors))
        return -1;
    Mode mode = Mode::strict;
    if (errors != nullptr && !mode_arg(errors, &mode, true)) return -1;
    // icv-hex writes one form per input byte, so in that mode the text goes in as UTF-8 and its
    // UTF-8 bytes are the ones written out. encoder_encode makes the same choice by mode, and the
    // two must agree.
    PyObject *from = PyUnicode_FromString(mode == Mode::hex ? "UTF-8" : native_utf16);
    if (from == nullptr) return -1;
    int r = stream_open(reinterpret_cast<StreamObject *>(self), StreamKind::encoder, from, nullptr,
                        enc, mode);
    Py_DECREF(from);
    return r;
}

int converter_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"from_", "to", "errors", nullptr};
    PyObject *from, *to, *errors = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "UU|U", const_cast<char **>(names), &from, &to,
                                     &errors))
        return -1;
    Mode mode = Mode::strict;
    // surrogateescape is refused because ConvertPolicy inherits DecodePolicy::escape, which
    // appends UTF-16 surrogates whatever the output encoding.
    if (errors != nullptr && !mode_arg(errors, &mode, false)) return -1;
    return stream_open(reinterpret_cast<StreamObject *>(self), StreamKind::converter, from, nullptr,
                       to, mode);
}

// Takes any object with a contiguous buffer. The view stays held until stream_feed returns, as the
// input pointer leads into it. `data` goes along so that an exception can name it when it is a
// bytes object; for a bytearray, say, the exception gets a copy of the bytes instead.
PyObject *feed_bytes(PyObject *self, PyObject *data, bool final) {
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return nullptr;
    PyObject *r = stream_feed(reinterpret_cast<StreamObject *>(self), data,
                              static_cast<const char *>(view.buf), static_cast<size_t>(view.len),
                              final, nullptr, 1);
    PyBuffer_Release(&view);
    return r;
}

PyObject *decoder_decode(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"data", "final", nullptr};
    PyObject *data;
    // An int because the p format writes one; a bool would be too small for it.
    int final = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|p", const_cast<char **>(names), &data, &final))
        return nullptr;
    return feed_bytes(self, data, final != 0);
}

// Turns the text into the bytes the handle was opened to read, then feeds them. The text itself
// goes along because EncodePolicy reports errors at its code point indexes and reads its
// surrogates for surrogateescape.
PyObject *encoder_encode(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *names[] = {"text", "final", nullptr};
    PyObject *text;
    int final = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "U|p", const_cast<char **>(names), &text, &final))
        return nullptr;
    auto *s = reinterpret_cast<StreamObject *>(self);
    if (s->mode == Mode::hex) {
        // surrogatepass lets lone surrogates through to the module, so that the stream's own error
        // mode deals with them instead of Python's codec raising here.
        PyObject *b = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
        if (b == nullptr) return nullptr;
        PyObject *r =
            stream_feed(s, b, PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b), final != 0, text, 1);
        Py_DECREF(b);
        return r;
    }
    // UTF-16 as for encode(): the UCS-4 reader would drop U+FEFF.
    PyObject *b =
        PyUnicode_AsEncodedString(text, PY_BIG_ENDIAN ? "utf-16-be" : "utf-16-le", "surrogatepass");
    if (b == nullptr) return nullptr;
    // Unit 0 makes index_of walk the text: for 'a' followed by U+1F600 the bytes are 2 + 4, so
    // offset 2 gives index 1 and offset 6 gives index 2. `b` is released only after the call, as
    // the stream reads from its memory.
    PyObject *r = stream_feed(s, b, PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b), final != 0, text, 0);
    Py_DECREF(b);
    return r;
}

PyObject *converter_convert(PyObject *self, PyObject *data) {
    return feed_bytes(self, data, false);
}

// Feeds no bytes with final set, so the carried bytes become the whole input and a cut character
// can no longer wait for its rest.
PyObject *converter_flush(PyObject *self, PyObject *) {
    static const char empty[1] = {0};
    return stream_feed(reinterpret_cast<StreamObject *>(self), nullptr, empty, 0, true, nullptr, 1);
}

// The counts and first_illegal stay, so offsets reported later still count from the opening of the
// stream. The null checks allow a call before __init__.
PyObject *stream_reset(PyObject *self, PyObject *) {
    auto *s = reinterpret_cast<StreamObject *>(self);
    if (s->h != nullptr) reset_handle(s->h);
    if (s->carry != nullptr) s->carry->clear();
    Py_RETURN_NONE;
}

// The decoder's state as codecs.IncrementalDecoder.getstate() has it: the
// bytes not yet decoded, and no flags.
PyObject *decoder_getstate(PyObject *self, PyObject *) {
    auto *s = reinterpret_cast<StreamObject *>(self);
    if (s->carry == nullptr) return Py_BuildValue("(y#i)", "", static_cast<Py_ssize_t>(0), 0);
    return Py_BuildValue("(y#i)", s->carry->data(), static_cast<Py_ssize_t>(s->carry->size()), 0);
}

PyObject *decoder_setstate(PyObject *self, PyObject *state) {
    const char *p;
    Py_ssize_t n;
    int flags;
    if (!PyArg_ParseTuple(state, "y#i", &p, &n, &flags)) return nullptr;
    auto *s = reinterpret_cast<StreamObject *>(self);
    if (s->h == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the stream was not opened");
        return nullptr;
    }
    // The state holds only undecoded bytes, so the handle is reset before they are put back.
    // assign copies them, as p points into the caller's tuple.
    reset_handle(s->h);
    s->carry->assign(p, static_cast<size_t>(n));
    Py_RETURN_NONE;
}

PyObject *get_first_illegal(PyObject *self, void *) {
    long long v = reinterpret_cast<StreamObject *>(self)->first_illegal;
    if (v < 0) Py_RETURN_NONE;
    return PyLong_FromLongLong(v);
}

// Python reads these straight from the object at the given offset, so each T_ code must match the
// C type of its field. One table serves all three types because they share StreamObject.
PyMemberDef stream_members[] = {
    {"bytes_in", T_ULONGLONG, offsetof(StreamObject, consumed), READONLY,
     "Input bytes passed so far."},
    {"illegal_count", T_ULONGLONG, offsetof(StreamObject, illegal), READONLY,
     "Illegal sequences met so far (and ignored, replaced or escaped)."},
    {"non_identical_count", T_ULONGLONG, offsetof(StreamObject, non_identical), READONLY,
     "Characters the target lacks met so far, as the module counts them."},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef stream_getset[] = {{"first_illegal_offset", get_first_illegal, nullptr,
                                "Stream offset of the first illegal sequence, or None.", nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Going through void (*)() avoids the compiler's warning about casts between unlike function
// types. METH_KEYWORDS in the table entry is what makes Python pass the third argument.
#define ICVPY_KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// The method tables must stay static, because the types keep pointers into them. In a doc string
// the text before the -- line becomes the signature that inspect shows.
PyMethodDef decoder_methods[] = {
    {"decode", ICVPY_KW(decoder_decode), METH_VARARGS | METH_KEYWORDS,
     "decode($self, /, data, final=False)\n--\n\nDecodes a chunk; bytes of a character cut off at "
     "its "
     "end wait for the next chunk (with final, they are an error)."},
    {"reset", stream_reset, METH_NOARGS, "Forgets pending input."},
    {"getstate", decoder_getstate, METH_NOARGS, "(pending bytes, 0)"},
    {"setstate", decoder_setstate, METH_O, "Restores a state from getstate()."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef encoder_methods[] = {
    {"encode", ICVPY_KW(encoder_encode), METH_VARARGS | METH_KEYWORDS,
     "encode($self, /, text, final=False)\n--\n\nEncodes a chunk of text."},
    {"reset", stream_reset, METH_NOARGS, "Returns to the initial state."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef converter_methods[] = {
    {"convert", converter_convert, METH_O,
     "convert($self, chunk, /)\n--\n\nConverts a chunk of input to bytes.  A character cut off at "
     "the end of "
     "the chunk is kept and completed by the next one, so the input may be cut anywhere."},
    {"flush", converter_flush, METH_NOARGS,
     "flush($self, /)\n--\n\nEnds the input: what the converter still holds, and an error (or its "
     "replacement) for a character left incomplete.  The converter can then be used again."},
    {"reset", stream_reset, METH_NOARGS, "Drops pending input and returns to the initial state."},
    {nullptr, nullptr, 0, nullptr}};

// Creates a heap type and adds it to the module under the part of `name` after the last dot, so
// "icv._icv.Decoder" becomes Decoder; the name must hold a dot. Returns a new reference, or null
// with an exception set.
PyObject *add_type(PyObject *module, const char *name, const char *doc, initproc init,
                   PyMethodDef *methods) {
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(stream_dealloc)},
                           {Py_tp_init, reinterpret_cast<void *>(init)},
                           {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
                           {Py_tp_methods, methods},
                           {Py_tp_members, stream_members},
                           {Py_tp_getset, stream_getset},
                           {Py_tp_doc, const_cast<char *>(doc)},
                           {0, nullptr}};
    // Without Py_TPFLAGS_BASETYPE Python code cannot subclass the types. `slots` may be local, as
    // PyType_FromSpec reads it during the call.
    PyType_Spec type_desc = {name, sizeof(StreamObject), 0, Py_TPFLAGS_DEFAULT, slots};
    PyObject *type = PyType_FromSpec(&type_desc);
    if (type == nullptr) return nullptr;
    const char *dot = std::strrchr(name, '.');
    // PyModule_AddObjectRef takes a reference of its own and does not steal ours, so ours is
    // released on failure and handed to the caller on success.
    if (PyModule_AddObjectRef(module, dot + 1, type) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;
}

} // namespace

// Adds the types in table order and stops at the first failure with the exception set; those
// already added stay in the module.
bool add_stream_types(PyObject *module) {
    const struct {
        const char *name, *doc;
        initproc init;
        PyMethodDef *methods;
    } types[] = {
        {"icv._icv.Decoder", "Decoder(encoding, errors='strict'): bytes to str, chunk by chunk.",
         decoder_init, decoder_methods},
        {"icv._icv.Encoder", "Encoder(encoding, errors='strict'): str to bytes, chunk by chunk.",
         encoder_init, encoder_methods},
        {"icv.Converter",
         "Converter(from_, to, errors='strict')\n--\n\n"
         "Converts bytes in encoding from_ to bytes in encoding to, chunk by chunk:\n"
         "convert() each chunk, flush() at the end.  A character cut by the end of a\n"
         "chunk is completed by the next one, so the input may be cut anywhere.\n\n"
         "errors: 'strict' raises UnicodeDecodeError at an illegal sequence or a\n"
         "character the target lacks (start and end in the bytes held back plus the\n"
         "chunk); 'ignore' drops it; 'replace' writes '?'; 'icv-hex' writes IL--XX for\n"
         "each illegal byte and NI--XX for each byte of a character the target lacks.\n"
         "bytes_in, illegal_count, non_identical_count and first_illegal_offset say\n"
         "what was met so far.",
         converter_init, converter_methods},
    };
    for (const auto &t : types) {
        PyObject *type = add_type(module, t.name, t.doc, t.init, t.methods);
        if (type == nullptr) return false;
        Py_DECREF(type);
    }
    return true;
}

} // namespace icvpy
