// The stream types: a handle of their own, the input bytes not yet
// converted (a character cut by the end of a chunk) and counts of what was
// met.
#ifndef ICVPY_STREAM_H
#define ICVPY_STREAM_H

#include "icvpy.h"

namespace icvpy {

enum class StreamKind { decoder, encoder, converter };

struct StreamObject {
    PyObject_HEAD icv_handle *h;
    StreamKind kind;
    Mode mode;
    Form out_form;
    bool busy;      // a call is running (the GIL may be released during it)
    PyObject *name; // the source encoding, for exceptions
    std::string *carry;
    unsigned long long consumed; // input bytes converted so far
    unsigned long long illegal, non_identical;
    long long first_illegal; // stream offset, -1 for none
};

// Opens the stream's handle from `from` to `to` for `mode`.
int stream_open(StreamObject *s, StreamKind kind, PyObject *from, const char *to_or_null,
                PyObject *to_obj, Mode mode);

// Converts `len` bytes (after the carried ones) through the stream; the
// result is the output as bytes, or as str for a decoder.
PyObject *stream_feed(StreamObject *s, PyObject *obj, const char *in, size_t len, bool final,
                      PyObject *text, size_t unit);

} // namespace icvpy

#endif
