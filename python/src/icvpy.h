// The extension's shared parts: the error modes, the output buffer, the
// conversion loop and the handle pools that the one-shot functions and the
// stream types are built from.
#ifndef ICVPY_H
#define ICVPY_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "icv_host.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace icvpy {

// The `errors` values handled here; any other name goes to the Python-level
// fallback, which drives a registered handler of the codecs module.
enum class Mode { strict, ignore, replace, surrogateescape, hex };

// False, with no exception set, when `errors` is not one of ours.
bool parse_mode(PyObject *errors, Mode *mode);

// The behaviour word a handle is opened with: illegal input always stops the
// module (we count and replace it), characters the target lacks are left to
// the module unless they must raise.
int handle_flags(Mode mode, bool restore_hex);

// How the output is laid out, so that replacement text can be written in it.
enum class Form { ascii_compatible, utf8, utf16le, utf16be, ucs4le, ucs4be };
Form form_of(const char *codeset);
// The Unicode form whose units are those of a str of PEP 393 kind 4 here.
inline constexpr const char *native_ucs4 = PY_BIG_ENDIAN ? "UCS-4BE" : "UCS-4LE";
inline constexpr const char *native_utf16 = PY_BIG_ENDIAN ? "UTF-16BE" : "UTF-16LE";

// A growable byte buffer: on the stack for short results, past that in the
// memory of the Python object to be returned (a str of kind 2, or bytes),
// so that a long result is written once, where it stays.  Room is reserved
// ahead and committed as the module writes.
class Buffer {
  public:
    enum class Result { bytes, str };
    explicit Buffer(Result r = Result::bytes) : result_(r) {}
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() { Py_XDECREF(obj_); }
    char *begin() { return data_; }
    char *end() { return data_ + size_; }
    size_t size() const { return size_; }
    size_t room() const { return cap_ - size_; }
    void commit(const char *new_end) { size_ = static_cast<size_t>(new_end - data_); }
    bool reserve(size_t room);
    bool append(const void *p, size_t n);
    bool append_ascii(const char *text, Form form);
    // Notes what a str result needs to know of the units written since the
    // last look, while they are in the cache.
    void scan();
    // The result, handed over: bytes, or for Result::str a str of the
    // native UTF-16 units written.
    PyObject *finish();

  private:
    bool grow(size_t cap);
    PyObject *finish_str();
    Result result_;
    PyObject *obj_ = nullptr; // the result object once the data outgrew inline_
    char inline_[512];
    char *data_ = inline_;
    size_t size_ = 0, cap_ = sizeof inline_;
    size_t scanned_ = 0;                 // bytes looked at by scan()
    unsigned surrogates_ = 0, wide_ = 0; // seen: a surrogate, a unit past U+00FF
};

// What to do with input the module stops at.  Offsets are bytes from the
// start of the input of the conversion; a false return means a Python
// exception is set.
class Policy {
  public:
    virtual ~Policy() = default;
    // An illegal sequence of `n` bytes (incomplete: cut off by the end).
    virtual bool illegal(size_t off, size_t n, bool incomplete, Buffer &out) = 0;
    // A character the target lacks, found only when must_stop_non_identical.
    virtual bool non_identical(size_t off, size_t n) = 0;
    bool stops_on_non_identical = false;
    // Bytes of output to reserve per byte of input, a first guess.
    size_t out_per_in = 1;
    size_t illegal_seen = 0;                        // sequences passed to illegal()
    size_t first_illegal = static_cast<size_t>(-1); // offset of the first
    size_t non_identical_seen = 0;                  // as the module counted them
};

// Converts `len` bytes at `in` with `h`, appending to `out`.  Returns the
// bytes consumed: all of them, or when !final fewer when the input ends
// inside a character (the rest is to be passed again with more input); -1
// with a Python exception set.  With `final`, the handle's remaining state is
// written and it is back in its initial state.
Py_ssize_t drive(icv_handle *h, const char *in, size_t len, Buffer &out, Policy &policy,
                 bool final);

// Puts a handle back in its initial state, dropping what it held.
void reset_handle(icv_handle *h);

// Sets an OSError (or LookupError for a missing pair) from errno and the
// host library's last message.
void set_host_error(int err, const char *from, const char *to);

// Handles of one pair and behaviour word, kept open between calls.  Used
// with the GIL held; a handle taken is owned by the caller until given back.
struct Pool {
    std::string from, to;
    int flags = 0;
    std::vector<icv_handle *> idle;
    Form to_form = Form::ascii_compatible;
    icv_handle *take();
    void give(icv_handle *h);
};

// The pools of one encoding and error mode: decoding into native UTF-16, and
// encoding from each source form a str is read as.
struct Codec {
    PyObject *name = nullptr; // the encoding as the caller spelled it
    Mode mode = Mode::strict;
    Pool decode;
    Pool from_utf8, from_utf16;
};

// The codec for (encoding, errors), made on first use.  NULL with no
// exception set when `errors` is not one of ours; NULL with an exception for
// a bad name.
Codec *find_codec(PyObject *encoding, PyObject *errors);

// Module-level functions.
PyObject *decode(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames);
PyObject *encode(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames);
PyObject *codec_call(bool dec, PyObject *encoding, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames);
bool add_codec_type(PyObject *module);
PyObject *list_modules(PyObject *self, PyObject *args);
PyObject *list_aliases(PyObject *self, PyObject *args);
PyObject *codesets(PyObject *self, PyObject *args);
PyObject *set_fallback(PyObject *self, PyObject *args);
PyObject *fallback();

// The stream types.
bool add_stream_types(PyObject *module);

// Parses (data-like first argument, encoding=, errors=) of the fast-call
// functions; the keywords are those of `names`.
bool parse_args(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, const char *fname,
                PyObject **out, const char *const *names, size_t count);

} // namespace icvpy

#endif
