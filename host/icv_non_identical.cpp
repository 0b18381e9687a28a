// Characters the target lacks.  A module converts them without failing (the
// behaviour word says what takes their place) and counts their input bytes
// in the call's result, so a caller that must not lose one learns that a
// call met one, but not where.  This file finds it: the call's input is
// converted again, one character at a time, by a scratch converter of the
// same module with the same behaviour word.
#include "icv_host.h"
#include "icv_host_internal.h"

#include <cerrno>
#include <cstring>

namespace {

// Room for the output of any one character.
constexpr size_t one_char_room = 512;

// One call over [in, in + n) into a sink; the bytes written and taken.
struct call_out {
    size_t ret, written, taken;
    int err;
};

call_out call_into_sink(icv_host::Module *m, iconv_state *st, const char *in, size_t n) {
    char sink[one_char_room];
    char *ip = const_cast<char *>(in); // the module only reads its input
    size_t il = n;
    char *op = sink;
    size_t ol = sizeof sink;
    const size_t r = m->iconv(st, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    return {r, static_cast<size_t>(op - sink), static_cast<size_t>(ip - in), err};
}

// The offset of the first character that `st` converts non-identically in
// [in, in + len), shown to it one more byte at a time until it takes a
// character, or `len` when there is none.  Its length goes to *char_len.
size_t scan(icv_host::Module *m, iconv_state *st, const char *in, size_t len, size_t *char_len) {
    size_t pos = 0, k = 1;
    while (pos < len && pos + k <= len) {
        const call_out c = call_into_sink(m, st, in + pos, k);
        if (c.taken == 0) {
            // Cut short: show more.  Anything else stops it as it stopped
            // the call whose input this was.
            if (c.err != EINVAL && c.err != E2BIG && c.err != 0) return len;
            ++k;
            continue;
        }
        if (c.ret != static_cast<size_t>(-1) && c.ret > 0) {
            *char_len = c.taken;
            return pos;
        }
        pos += c.taken;
        k = 1;
    }
    return len;
}

// The output of [in, in + len) on `st`, counted in pieces; the bytes it
// leaves untaken go to *left.
size_t output_of(icv_host::Module *m, iconv_state *st, const char *in, size_t len,
                 size_t *left = nullptr) {
    size_t total = 0;
    while (len > 0) {
        const call_out c = call_into_sink(m, st, in, len);
        total += c.written;
        in += c.taken;
        len -= c.taken;
        if (c.err != E2BIG || (c.taken == 0 && c.written == 0)) break;
    }
    if (left != nullptr) *left = len;
    return total;
}

// What a call wrote for the last `n` bytes it took, which a converter shown
// only them takes for a character cut short: the call took them because it
// saw the bytes after them, so they were an illegal sequence.  Followed by
// newlines, which end a sequence in every form (a newline byte, unit U+0A0A,
// or an illegal unit of UCS-4, each written the same after them as alone),
// they are read as the call read them; the newlines' own output is taken
// off again.
size_t output_of_illegal_end(icv_host::Module *m, int flags, const char *in, size_t n) {
    static constexpr char ends[] = "\n\n\n\n";
    constexpr size_t ends_len = sizeof ends - 1;
    char text[64]; // an illegal sequence is a few bytes
    if (n > sizeof text - ends_len) return 0;
    std::memcpy(text, in, n);
    std::memcpy(text + n, ends, ends_len);
    iconv_state *with = icv_host::open_state(*m, flags);
    iconv_state *alone = with ? icv_host::open_state(*m, flags) : nullptr;
    size_t out = 0;
    if (alone != nullptr) {
        // Input that no call took as given (a caller's mistake) may stop
        // the converter before the newlines: then it wrote nothing for it.
        const size_t both = output_of(m, with, text, n + ends_len);
        const size_t newlines = output_of(m, alone, ends, ends_len);
        out = both > newlines ? both - newlines : 0;
    }
    if (alone != nullptr) m->close(alone);
    if (with != nullptr) m->close(with);
    return out;
}

// Ends the input of `st` (its held characters written, its state reset);
// the bytes that wrote.
size_t flush_into_sink(icv_host::Module *m, iconv_state *st) {
    char sink[one_char_room];
    char *op = sink;
    size_t ol = sizeof sink;
    m->iconv(st, nullptr, nullptr, &op, &ol);
    return static_cast<size_t>(op - sink);
}

// What the call wrote for [in + at, in + len), the character the target
// lacks at `at` and the input after it.  `st` is read again from the start
// of the call's input rather than reset at `at`, which would forget what the
// stream's start decided (the byte order a mark chose, a UCS-4 reader's
// first unit).  Characters held as the start of a possible hex form were
// written before the one the target lacks and nothing was held from it on:
// so what a flush after [in, in + at) writes is taken off again.  False
// when no second converter could be opened for that.
bool output_from(icv_host::Module *m, iconv_state *st, int flags, const char *in, size_t at,
                 size_t len, size_t &out) {
    flush_into_sink(m, st);
    output_of(m, st, in, at);
    size_t left = 0;
    out = output_of(m, st, in + at, len - at, &left);
    if (left > 0) out += output_of_illegal_end(m, flags, in + len - left, left);
    if ((flags & (ICV_RESTORE_HEX_ILLEGAL | ICV_RESTORE_HEX_NON_ID)) == 0) return true;
    iconv_state *held = icv_host::open_state(*m, flags);
    if (held == nullptr) return false;
    output_of(m, held, in, at);
    const size_t flushed = flush_into_sink(m, held);
    m->close(held);
    out = out > flushed ? out - flushed : 0;
    return true;
}

} // namespace

extern "C" size_t icv_non_identical_count(icv_handle *h) {
    if (!icv_host::handle_given(h)) return static_cast<size_t>(-1);
    // The count is a field of the engine's state record, whose layout is
    // part of the module interface.  Only a module that exports the engine
    // hands out such records as its handles; another one's handle is its
    // own business and is not looked into.
    if (!h->module->exports_engine) {
        icv_host::set_error(ENOTSUP, "module %s keeps no count a failed call leaves",
                            h->module->path.c_str());
        return static_cast<size_t>(-1);
    }
    return h->state->non_id_count;
}

extern "C" size_t icv_find_non_identical(icv_handle *h, const char *in, size_t len,
                                         size_t *char_len, size_t *tail_out) {
    if (!icv_host::handle_given(h)) return static_cast<size_t>(-1);
    if ((in == nullptr && len > 0) || char_len == nullptr || tail_out == nullptr) {
        icv_host::set_error(EFAULT, "icv_find_non_identical: missing argument");
        return static_cast<size_t>(-1);
    }
    icv_host::Module *m = h->module;
    // The scratch converter must behave as the caller's does; a module that
    // cannot say how would make the search answer for another conversion.
    int flags = 0;
    if (m->ctl(h->state, ICV_CTL_GET_FLAGS, &flags) != 0) {
        icv_host::set_error(errno, "icv_find_non_identical: cannot read the behaviour word");
        return static_cast<size_t>(-1);
    }
    iconv_state *scratch = icv_host::open_state(*m, flags);
    if (scratch == nullptr) return static_cast<size_t>(-1);
    size_t clen = 0, out = 0;
    const size_t at = scan(m, scratch, in, len, &clen);
    const bool told = at == len || output_from(m, scratch, flags, in, at, len, out);
    m->close(scratch);
    if (!told) return static_cast<size_t>(-1);
    if (at == len) {
        icv_host::set_error(ENOENT, "no character the target lacks in the %zu bytes given", len);
        return static_cast<size_t>(-1);
    }
    *char_len = clen;
    *tail_out = out;
    return at;
}

extern "C" size_t icv_each_non_identical(icv_handle *h, const char *in, size_t len,
                                         icv_non_identical_fn fn, void *arg) {
    if (!icv_host::handle_given(h)) return static_cast<size_t>(-1);
    if (in == nullptr && len > 0) {
        icv_host::set_error(EFAULT, "icv_each_non_identical: no input");
        return static_cast<size_t>(-1);
    }
    icv_host::Module *m = h->module;
    int flags = 0;
    if (m->ctl(h->state, ICV_CTL_GET_FLAGS, &flags) != 0) {
        icv_host::set_error(errno, "icv_each_non_identical: cannot read the behaviour word");
        return static_cast<size_t>(-1);
    }
    iconv_state *scratch = icv_host::open_state(*m, flags);
    if (scratch == nullptr) return static_cast<size_t>(-1);
    // One pass: each search starts just past the character the last one
    // found, on the same scratch converter.
    size_t pos = 0, count = 0;
    while (pos < len) {
        size_t clen = 0;
        const size_t at = scan(m, scratch, in + pos, len - pos, &clen);
        if (at == len - pos) break;
        ++count;
        pos += at + clen;
        if (fn != nullptr && fn(pos - clen, clen, arg) != 0) break;
    }
    m->close(scratch);
    return count;
}
