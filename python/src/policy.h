// The error modes as policies of the conversion loop, one class per kind of
// call: decoding bytes to str, encoding str to bytes, converting bytes to
// bytes.
#ifndef ICVPY_POLICY_H
#define ICVPY_POLICY_H

#include "icvpy.h"

namespace icvpy {

// What every mode does the same way whatever is converted: ignore drops,
// replace writes the replacement, icv-hex writes IL--XX for each input byte;
// strict and surrogateescape are the caller's.
class ModePolicy : public Policy {
  public:
    ModePolicy(Mode mode, const char *in, Form out_form) : mode_(mode), in_(in), form_(out_form) {
        stops_on_non_identical = mode == Mode::strict || mode == Mode::surrogateescape;
    }
    bool illegal(size_t off, size_t n, bool incomplete, Buffer &out) override;

  protected:
    virtual bool fail(size_t off, size_t n, const char *reason) = 0;
    virtual bool escape(size_t off, size_t n, Buffer &out) = 0;
    virtual bool replacement(Buffer &out) { return out.append_ascii("?", form_); }
    Mode mode_;
    const char *in_;
    Form form_;
};

// bytes to str (native UTF-16 output); errors raise UnicodeDecodeError.
class DecodePolicy : public ModePolicy {
  public:
    DecodePolicy(Mode mode, PyObject *encoding, PyObject *object, const char *in, size_t len);
    bool non_identical(size_t off, size_t n) override;

  protected:
    bool fail(size_t off, size_t n, const char *reason) override;
    bool escape(size_t off, size_t n, Buffer &out) override;
    bool replacement(Buffer &out) override;
    PyObject *encoding_, *object_;
    size_t len_;
};

// bytes to bytes: as decoding, but surrogateescape has no meaning there.
class ConvertPolicy : public DecodePolicy {
  public:
    ConvertPolicy(Mode mode, PyObject *encoding, PyObject *object, const char *in, size_t len,
                  Form out_form)
        : DecodePolicy(mode, encoding, object, in, len) {
        form_ = out_form;
        // Enough for CP949's characters in any Unicode form.
        out_per_in = out_form == Form::ucs4le || out_form == Form::ucs4be ? 4 : 2;
    }

  protected:
    bool replacement(Buffer &out) override { return out.append_ascii("?", form_); }
};

// str to bytes, read in units of `unit` bytes (1: ASCII or UTF-8, 2: UCS-2,
// 0: UTF-16 holding characters past U+FFFF as pairs); errors raise
// UnicodeEncodeError at code point indexes.
class EncodePolicy : public ModePolicy {
  public:
    EncodePolicy(Mode mode, PyObject *encoding, PyObject *text, const char *in, size_t unit,
                 Form out_form);
    bool non_identical(size_t off, size_t n) override;
    // The input is given in slices: the offsets that follow are from a
    // slice that starts `bytes` further on than the one before.
    void move_base(size_t bytes) { base_ += bytes; }

  protected:
    bool fail(size_t off, size_t n, const char *reason) override;
    bool escape(size_t off, size_t n, Buffer &out) override;
    void span(size_t off, size_t n, Py_ssize_t *start, Py_ssize_t *end);
    Py_ssize_t index_of(size_t off);
    PyObject *encoding_, *text_;
    size_t unit_;
    size_t base_ = 0; // bytes of the input before the slice being converted
    // Where the last look-up of a UTF-16 offset ended: offsets come in
    // order, so that finding each costs only the walk from the last.
    size_t walked_off_ = 0;
    Py_ssize_t walked_index_ = 0;
};

// Encodes a str of 1 or 4 bytes a character with a handle of `pool` (from
// UTF-16) under `policy`, the handle put back afterwards; false with a
// Python exception set.
bool encode_widened(Pool &pool, PyObject *text, Buffer &out, EncodePolicy &policy);

} // namespace icvpy

#endif
