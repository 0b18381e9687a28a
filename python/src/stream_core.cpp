// What the stream types share: opening, feeding a chunk with what was
// carried from the last one, and the counts.
#include "policy.h"
#include "stream.h"

#include <cerrno>
#include <memory>

namespace icvpy {

// Returns 0, or -1 with an exception set. The target is `to_or_null` when given, otherwise
// `to_obj`. Both names are read before the old state goes, so a name without a UTF-8 form leaves
// an earlier stream as it was.
int stream_open(StreamObject *s, StreamKind kind, PyObject *from, const char *to_or_null,
                PyObject *to_obj, Mode mode) {
    const char *f = PyUnicode_AsUTF8(from);
    const char *t = to_or_null != nullptr ? to_or_null : PyUnicode_AsUTF8(to_obj);
    if (f == nullptr || t == nullptr) return -1;
    if (s->h != nullptr) icv_close(s->h); // __init__ called again
    // From here on a failed open leaves h null, which stream_feed refuses and stream_dealloc
    // skips. Once an open succeeds both h and carry are set, and stream_feed relies on that.
    s->h = nullptr;
    delete s->carry;
    s->carry = nullptr;
    Py_CLEAR(s->name);
    s->consumed = s->illegal = s->non_identical = 0;
    s->kind = kind;
    s->mode = mode;
    s->h = icv_open(t, f, handle_flags(mode, kind == StreamKind::encoder));
    if (s->h == nullptr) {
        set_host_error(errno, f, t);
        return -1;
    }
    const char *cf = "", *ct = "";
    icv_codesets(s->h, &cf, &ct);
    s->out_form = form_of(ct);
    // An encoder's exceptions name the target encoding, as its source is just the UTF form the
    // text is handed over in.
    s->name = Py_NewRef(kind == StreamKind::encoder && to_obj != nullptr ? to_obj : from);
    s->carry = new std::string;
    s->first_illegal = -1;
    return 0;
}

namespace {

std::unique_ptr<Policy> make_policy(StreamObject *s, PyObject *obj, const char *in, size_t len,
                                    PyObject *text, size_t unit) {
    switch (s->kind) {
    case StreamKind::decoder: return std::make_unique<DecodePolicy>(s->mode, s->name, obj, in, len);
    case StreamKind::encoder:
        return std::make_unique<EncodePolicy>(s->mode, s->name, text, in, unit, s->out_form);
    case StreamKind::converter:
        return std::make_unique<ConvertPolicy>(s->mode, s->name, obj, in, len, s->out_form);
    }
    return nullptr;
}

} // namespace

PyObject *stream_feed(StreamObject *s, PyObject *obj, const char *in, size_t len, bool final,
                      PyObject *text, size_t unit) {
    if (s->h == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the stream was not opened");
        return nullptr;
    }
    if (s->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is in use by another thread");
        return nullptr;
    }
    std::string joined;
    if (!s->carry->empty()) {
        joined = *s->carry + std::string(in, len);
        in = joined.data();
        len = joined.size();
        // The input is now a local copy, so offsets no longer fit the caller's object; with null,
        // DecodePolicy::fail builds the exception's bytes from the copy.
        obj = nullptr;
    }
    // Stream offset of in[0]. With 3 bytes consumed and 1 of them carried, base is 2; a chunk of 4
    // then makes len 5 and consumed 7, and an illegal sequence at offset 1 is at 3 in the stream.
    unsigned long long base = s->consumed - s->carry->size();
    std::unique_ptr<Policy> policy = make_policy(s, obj, in, len, text, unit);
    Buffer out(s->kind == StreamKind::decoder ? Buffer::Result::str : Buffer::Result::bytes);
    s->busy = true;
    Py_ssize_t r = drive(s->h, in, len, out, *policy, final);
    s->busy = false;
    s->illegal += policy->illegal_seen;
    s->non_identical += policy->non_identical_seen;
    if (s->first_illegal < 0 && policy->illegal_seen > 0)
        s->first_illegal = static_cast<long long>(base + policy->first_illegal);
    s->carry->clear();
    if (r < 0) {
        reset_handle(s->h);
        // The failed input counts as consumed and is not carried, so the next chunk starts after
        // it.
        s->consumed = base + len;
        return nullptr;
    }
    s->carry->assign(in + r, len - static_cast<size_t>(r));
    s->consumed = base + len;
    return out.finish();
}

} // namespace icvpy
