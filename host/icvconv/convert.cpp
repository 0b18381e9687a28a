// Streaming conversion: the input is read in fixed-size buffers, a
// character cut by a buffer boundary is carried into the next read, and on
// an error everything before the offending bytes is written and the error
// is named with its byte offset.
#include "icvconv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace icvconv {

namespace {

// An output buffer that cannot take even one character is enlarged, but
// never past this; a module that needs more is broken.
constexpr size_t max_output_buffer = 16 * 1024 * 1024;

} // namespace

// What the module's file says it converts decides what icvconv can follow:
// lines and columns need output it can read, and nothing but characters in
// it (restored hex forms put raw bytes there).  Illegal input is handled
// here, the module stopping at each sequence, when icvconv can write what
// stands for it, so that each one is counted (and, with --check, reported).
Converter::Converter(const Options &o, icv_handle *h, Writer &w) : opt_(o), h_(h), out_(w) {
    in_.resize(o.buffer_size);
    natural_out_ = std::max<size_t>(o.buffer_size, 256);
    outbuf_.resize(natural_out_);
    const char *to = "";
    if (icv_codesets(h, &from_, &to) == 0) {
        form_ = unicode_form(to);
        source_form_ = unicode_form(from_);
    }
    positions_ = form_ != nullptr && o.restore == 0;
    // A marked form's reader takes its mark itself: it tells the order.
    if (!o.keep_bom && form_ == nullptr && source_form_ != nullptr && !source_form_->marked) {
        if (source_form_->kind == UnicodeForm::utf8) bom_ = "\xEF\xBB\xBF";
        if (source_form_->kind == UnicodeForm::utf16)
            bom_ = source_form_->big_endian ? "\xFE\xFF" : "\xFF\xFE";
    }
    // What stands for illegal input goes after a marked target's mark,
    // which only the module knows to write.
    bool handled =
        o.illegal == Illegal::discard ||
        ((o.illegal == Illegal::replace || o.illegal == Illegal::hex) && form_ && !form_->marked);
    if (!o.string_mode && (o.check || handled)) {
        int stop = o.flags() & ~(ICV_DISCARD_ILLEGAL | ICV_REPLACE_ILLEGAL | ICV_HEX_ILLEGAL);
        own_illegal_ = stop == o.flags() || icv_ctl(h, ICV_CTL_SET_FLAGS, &stop) == 0;
    }
    // Handled here, illegal input is never reported where it is but by
    // --check; following the position over text that is illegal-dense
    // would cost more than the conversion, for a message rarely written.
    if (own_illegal_ && !o.check) positions_ = false;
}

Status Converter::convert_fd(int fd, const char *label) {
    label_ = label;
    pos_ = Position{};
    in_pos_ = Position{};
    unit_before_.clear();
    illegal_ = 0;
    non_id_ = 0;
    first_non_id_.clear();
    count_failed_ = false;
    ranged_ = false;
    stop_ = Stop{};
    bom_pending_ = !bom_.empty();
    start_marks();
    return opt_.string_mode ? convert_string(fd) : convert_stream(fd);
}

Status Converter::convert_range(int fd, const Range &r, const char *label, const Position &out,
                                const Position &in) {
    label_ = label;
    pos_ = out;
    in_pos_ = in;
    illegal_ = 0;
    non_id_ = 0;
    first_non_id_.clear();
    // count_failed_ stays: the failure to count is told once per input.
    ranged_ = true;
    range_ = r;
    stop_ = Stop{};
    // Only the input's first piece starts where a mark can be.
    bom_pending_ = !bom_.empty() && r.begin == 0;
    return convert_stream(fd);
}

// The next bytes of the input, from input offset `at`.
ssize_t Converter::read_input(int fd, char *p, size_t n, uint64_t at) {
    if (!ranged_) return read(fd, p, n);
    if (at >= range_.end) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, range_.end - at));
    return pread(fd, p, want, static_cast<off_t>(range_.origin + at));
}

// A leading U+FEFF marks the byte order, not text, and the target has no
// such character: dropped, with a note, once the input's first bytes tell.
// False while they are a part of the mark and the input may go on.
bool Converter::bom_decided(char *&p, size_t &left) {
    const size_t n = std::min(left, bom_.size());
    if (std::string_view(p, n) != bom_.substr(0, n)) return bom_pending_ = false, true;
    if (n < bom_.size()) return false;
    bom_pending_ = false;
    p += n;
    left -= n;
    if (!opt_.silent)
        message("%s: dropped the byte-order mark at the start (--keep-bom keeps it)", label_);
    return true;
}

// Calls the module until it has done something: taken input, written
// output, or stopped for another reason than a full buffer.  What it wrote
// is emitted; a buffer too small for one character is enlarged.  Returns 0
// on success, the call's errno, or `reported`.
int Converter::call(char **ip, size_t *il, uint64_t offset) {
    while (true) {
        const char *before = ip != nullptr ? *ip : nullptr;
        char *op = outbuf_.data();
        size_t oleft = outbuf_.size();
        size_t r = icv_convert(h_, ip, il, &op, &oleft);
        int err = r == static_cast<size_t>(-1) ? errno : 0;
        bool moved = op != outbuf_.data() || (ip != nullptr && *ip != before);
        if (ip != nullptr) {
            const size_t taken = static_cast<size_t>(*ip - before);
            const bool stop = opt_.non_identical == NonIdentical::stop && !opt_.check;
            mark_taken_ = source_mark(before, taken);
            if (may_have_met_non_identical(r, taken)) {
                if (stop &&
                    stopped_at_non_identical(before, taken, offset, outbuf_.data(), op, r, err))
                    return stopped_non_identical;
                if (!stop) count_non_identical(before, taken, offset, r);
            }
            if (source_form_ != nullptr)
                in_pos_.advance(*source_form_, before + mark_taken_, taken - mark_taken_);
            took(before, taken);
        }
        emit(offset, outbuf_.data(), op);
        if (err != E2BIG || moved) return err;
        if (!grow_output()) return reported;
    }
}

Status Converter::convert_stream(int fd) {
    progress_.start(progress_allowed_, fd, label_);
    size_t carry = 0;                           // bytes at the start of in_ not yet converted
    uint64_t base = ranged_ ? range_.begin : 0; // input offset of in_[0]
    while (true) {
        if (in_.size() < carry + opt_.buffer_size) in_.resize(carry + opt_.buffer_size);
        ssize_t n = read_input(fd, in_.data() + carry, opt_.buffer_size, base + carry);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            progress_.finish();
            message("%s: read error: %s", label_, std::strerror(err));
            return Status::failed;
        }
        if (n == 0) break;
        char *p = in_.data();
        size_t left = carry + static_cast<size_t>(n);
        if (bom_pending_ && !bom_decided(p, left)) {
            carry = left;
            continue;
        }
        int err = opt_.dump ? convert_by_char(p, left, base) : convert_chunk(p, left, base);
        if (err != 0)
            return stream_stopped(err, base + static_cast<uint64_t>(p - in_.data()), p, left);
        // Output that cannot be written ends the run; the caller reports it.
        // Reading on would convert an endless input for nothing.
        if (out_.error() != 0) {
            progress_.finish();
            return Status::failed;
        }
        size_t consumed = static_cast<size_t>(p - in_.data());
        std::memmove(in_.data(), p, left);
        base += consumed;
        carry = left;
        progress_.update(base + carry);
    }
    bool flushed = flush_handle(base + carry);
    Status st = flushed ? input_ended(base, in_.data(), carry) : Status::failed;
    progress_.finish();
    return st;
}

// The input ended with `carry` bytes at `at` that begin a character and do
// not finish it: illegal input like any other when icvconv handles that,
// else reported.
Status Converter::input_ended(uint64_t at, const char *p, size_t carry) {
    if (carry == 0) return Status::ok;
    if (own_illegal_) {
        take_illegal(at, p, carry, "incomplete character");
        return Status::ok;
    }
    report_incomplete(at);
    return Status::failed;
}

void Converter::report_incomplete(uint64_t at) const {
    note_stop(at, positions_, pos_);
    if (opt_.silent) return;
    message("%s: incomplete character at end of input at byte offset %llu", where().c_str(),
            static_cast<unsigned long long>(at));
    hint_illegal();
}

void Converter::report_failure(uint64_t at, int err) const {
    note_stop(at, positions_, pos_);
    message("%s: conversion failed at byte offset %llu: %s", where().c_str(),
            static_cast<unsigned long long>(at), std::strerror(err));
}

// The conversion stopped at input offset `at`, where [p, p + left) remains.
Status Converter::stream_stopped(int err, uint64_t at, const char *p, size_t left) {
    if (err == stopped_non_identical) {
        progress_.finish();
        return Status::failed;
    }
    flush_handle(at);
    progress_.finish();
    if (err == EILSEQ)
        report_illegal(at, p, left);
    else if (err != reported)
        report_failure(at, err);
    return Status::failed;
}

// Converts what it can of [p, p + left); 0 when the rest (if any) is the
// start of a character to carry into the next read, else why it stopped.
int Converter::convert_chunk(char *&p, size_t &left, uint64_t base) {
    while (left > 0) {
        uint64_t at = base + static_cast<uint64_t>(p - in_.data());
        int err = call(&p, &left, at);
        if (err == 0 || err == EINVAL) return 0;
        if (err == EILSEQ && own_illegal_) {
            size_t len = illegal_length(p, left);
            take_illegal(base + static_cast<uint64_t>(p - in_.data()), p, len, "illegal bytes");
            p += len;
            left -= len;
            continue;
        }
        if (err != E2BIG) return err;
    }
    return 0;
}

// As convert_chunk, but one character per call, so that each output unit
// is paired with the offset of the character it came from: the module is
// shown one more byte at a time until it takes a character.
int Converter::convert_by_char(char *&p, size_t &left, uint64_t base) {
    size_t k = 1;
    while (left > 0) {
        char *ip = p;
        size_t shown = std::min(k, left), il = shown;
        int err = call(&ip, &il, base + static_cast<uint64_t>(p - in_.data()));
        if (ip != p) {
            left -= static_cast<size_t>(ip - p);
            p = ip;
            k = 1;
            continue;
        }
        if (err == E2BIG) continue; // it wrote what it held; nothing taken yet
        if (err == EILSEQ && own_illegal_) {
            size_t len = illegal_length(p, left);
            take_illegal(base + static_cast<uint64_t>(p - in_.data()), p, len, "illegal bytes");
            p += len;
            left -= len;
            k = 1;
            continue;
        }
        if (err != 0 && err != EINVAL) return err;
        // Nothing taken yet: show one more byte, or carry the rest.
        if (shown == left) return 0;
        ++k;
    }
    return 0;
}

// Passes output on: as it is, as --dump lines, or (--check) nowhere.
// Output that is `text` moves the position; what stands for illegal input
// does not, as the sequence counts as one character.
void Converter::emit(uint64_t in_offset, const char *begin, const char *end, bool text) {
    size_t n = static_cast<size_t>(end - begin);
    if (n == 0) return; // as often as not, between two illegal sequences
    if (text && positions_) {
        const size_t mark = output_mark(begin, n);
        pos_.advance(*form_, begin + mark, n - mark);
    }
    if (opt_.dump) {
        uint32_t v = 0;
        const char *q = begin;
        for (size_t len, m = n; m > 0 && (len = form_->decode(q, m, v)) != 0; q += len, m -= len)
            dump_unit(out_, in_offset, v);
    } else if (!opt_.check) {
        out_.write(begin, n);
    }
    // A buffer enlarged for one long replacement goes back to its size.
    if (end != begin && outbuf_.size() > natural_out_) outbuf_.resize(natural_out_);
}

bool Converter::grow_output() {
    if (outbuf_.size() >= max_output_buffer) {
        message("%s: the module needs more than %zu bytes of output for one character", label_,
                max_output_buffer);
        return false;
    }
    outbuf_.resize(outbuf_.size() * 2);
    return true;
}

// Writes what the handle holds back and returns it to its initial state;
// `at` is the input offset reached, for --dump.
bool Converter::flush_handle(uint64_t at) {
    while (true) {
        int err = call(nullptr, nullptr, at);
        if (err == 0) return true;
        if (err == E2BIG) continue;
        if (err != reported)
            message("%s: cannot finish the conversion: %s", label_, std::strerror(err));
        return false;
    }
}

} // namespace icvconv
