// How long an illegal sequence is, as the module itself delimits it.  The
// interface reports only that a sequence is illegal, so the module is asked
// what it would replace: a scratch converter of the same module, told to
// replace illegal input and given room for exactly one replacement, takes
// the first sequence and stops at whatever follows, be it a character or
// the next sequence.  (Told to discard instead, it would take a run of
// sequences as one: ED A0 80 is three sequences to a UTF-8 reader.)
//
// A module that cannot replace illegal input is asked what it would drop
// instead: told to discard and given one byte of output room, it consumes
// the bytes it discards and stops at the first character that needs more
// room.  A character whose output fits that one byte is taken too; then the
// boundary is found by converting what follows on its own.
#include "icv_host.h"
#include "icv_host_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The most output one replacement of illegal input may take.
constexpr size_t max_replacement = 64;

// What a discarding converter of `m` did with the first `k` bytes of `in`,
// given one byte of output room.
struct Probe {
    size_t taken = 0;   // input it consumed
    bool wrote = false; // and it wrote the one byte `written`
    char written = 0;
    bool more = false; // it needs to see further
};

Probe discarded_by(icv_host::Module *m, iconv_state *scratch, const char *in, size_t k) {
    m->iconv(scratch, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    char *ip = const_cast<char *>(in);                     // the module only reads its input
    size_t il = k;
    char sink = 0;
    char *op = &sink;
    size_t ol = sizeof sink;
    size_t r = m->iconv(scratch, &ip, &il, &op, &ol);
    int err = errno;
    Probe p;
    p.taken = static_cast<size_t>(ip - in);
    // A module that claims more than it was given is not believed.
    if (p.taken > k || op - &sink > 1) return Probe{};
    p.wrote = op != &sink;
    p.written = sink;
    p.more = p.taken == 0 && r == static_cast<size_t>(-1) && err == EINVAL;
    return p;
}

// True when a converter of `m` that stops at illegal input converts all of
// [in, in + n) to exactly the one byte `out`.
bool converts_to(icv_host::Module *m, iconv_state *stop, const char *in, size_t n, char out) {
    m->iconv(stop, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    size_t il = n;
    char buf[8];
    char *op = buf;
    size_t ol = sizeof buf;
    size_t r = m->iconv(stop, &ip, &il, &op, &ol);
    return r != static_cast<size_t>(-1) && il == 0 && op == buf + 1 && buf[0] == out;
}

// The discarding converter took the sequence and also the character after
// it, whose output fit the room (ASCII into UTF-8, say).  The sequence ends
// where the rest converts, alone and completely, to what was written; the
// input must not start with a character itself.
size_t end_before_character(icv_host::Module *m, iconv_state *stop, const char *in,
                            const Probe &p) {
    m->iconv(stop, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    size_t il = p.taken;
    char buf[8];
    char *op = buf;
    size_t ol = sizeof buf;
    size_t found = 0;
    if (m->iconv(stop, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno == EILSEQ &&
        ip == in) {
        for (size_t j = 1; j < p.taken && found == 0; ++j)
            if (converts_to(m, stop, in + j, p.taken - j, p.written)) found = j;
    }
    return found;
}

// A scratch converter of the handle's module, kept in `slot` once opened.
iconv_state *scratch(icv_handle *h, iconv_state *&slot, int flags) {
    if (slot == nullptr) slot = icv_host::open_state(*h->module, flags);
    return slot;
}

// The length by discarding, for a module that does not replace.
size_t discard_length(icv_handle *h, const char *in, size_t len) {
    icv_host::Module *m = h->module;
    iconv_state *discard = scratch(h, h->discarding, ICV_DISCARD_ILLEGAL);
    if (discard == nullptr) return static_cast<size_t>(-1);
    h->stopping_initial = false;
    // The shortest prefix that gives the module enough to decide: a module
    // may need to see past a sequence to know where it ends.
    size_t found = 0;
    Probe p;
    p.more = true;
    for (size_t k = 1; k <= len && found == 0 && p.more; ++k) {
        p = discarded_by(m, discard, in, k);
        if (!p.wrote)
            found = p.taken;
        else if (p.taken > 1)
            found = end_before_character(m, h->stopping, in, p);
    }
    return found;
}

// One call of `st`, from its initial state (reached first when `reset`),
// over [in, in + len) into `room` bytes; the bytes taken and written and
// the call's errno (0 on success).
struct Taken {
    size_t bytes, wrote;
    int err;
};
Taken call_from_start(icv_host::Module *m, iconv_state *st, const char *in, size_t len, size_t room,
                      bool reset) {
    if (reset) m->iconv(st, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in); // the module only reads its input
    size_t il = len;
    char out[max_replacement];
    char *op = out;
    size_t ol = room;
    size_t r = m->iconv(st, &ip, &il, &op, &ol);
    int err = r == static_cast<size_t>(-1) ? errno : 0;
    size_t taken = static_cast<size_t>(ip - in), wrote = static_cast<size_t>(op - out);
    // A module that claims more than it was given is not believed.
    if (taken > len || wrote > room) return {0, room, EPROTO};
    return {taken, wrote, err};
}

// Whether a reset would leave a scratch converter `st` as it is: one of the
// engine (whose state record is part of the interface) between encodings
// that keep no per-handle data, whose reset only clears the error; such a
// converter is in its initial state between calls.  Resetting costs about
// as much as a question.
bool reset_changes_nothing(const icv_handle *h, const iconv_state *st) {
    return h->module->exports_engine && st->from_enc->init_udata == nullptr &&
           st->to_enc->init_udata == nullptr;
}

bool just_stopped_at(const icv_handle *h, const char *in, size_t len) {
    if (in != h->stopped_at || len < h->stopped_len) return false;
    // Mostly all eight bytes: compared at once, not by a call.
    if (h->stopped_len == sizeof h->stopped_bytes) {
        uint64_t a, b;
        static_assert(sizeof a == sizeof h->stopped_bytes);
        std::memcpy(&a, in, sizeof a);
        std::memcpy(&b, h->stopped_bytes, sizeof b);
        return a == b;
    }
    return std::memcmp(in, h->stopped_bytes, h->stopped_len) == 0;
}

} // namespace

namespace {

size_t illegal_length_of(icv_handle *h, const char *in, size_t len) {
    if (!icv_host::handle_given(h)) return static_cast<size_t>(-1);
    if (in == nullptr && len > 0) {
        icv_host::set_error(EFAULT, "no input given for %zu bytes", len);
        return static_cast<size_t>(-1);
    }
    if (len == 0) return 0;
    icv_host::Module *m = h->module;
    iconv_state *stop = scratch(h, h->stopping, 0);
    iconv_state *replace = stop ? scratch(h, h->replacing, ICV_REPLACE_ILLEGAL) : nullptr;
    if (replace == nullptr) return static_cast<size_t>(-1);
    // Only input that a converter stopping at illegal input refuses at once
    // starts with a sequence; one the module cannot see the end of yet is
    // no answer.  The bytes where the handle itself just stopped need no
    // asking: that is where the question comes from, once per sequence.
    if (!just_stopped_at(h, in, len)) {
        Taken first = call_from_start(m, stop, in, len, max_replacement, !h->stopping_initial);
        h->stopping_initial = first.bytes == 0 && first.wrote == 0;
        if (first.bytes != 0 || first.err != EILSEQ) return 0;
    }
    // The room of one replacement, learnt once: less takes nothing, more
    // could take the character after the sequence as well.
    for (size_t room = h->replacement_room ? h->replacement_room : 1; room <= max_replacement;
         ++room) {
        Taken t = call_from_start(m, replace, in, len, room, !reset_changes_nothing(h, replace));
        if (t.bytes > 0) {
            h->replacement_room = room;
            return t.bytes;
        }
        if (t.err == EILSEQ) return discard_length(h, in, len);
        if (t.err != E2BIG) return 0;
    }
    return 0;
}

} // namespace

// The scratch converters' errors are their own: an answer leaves the
// caller's errno as it was.
extern "C" size_t icv_illegal_length(icv_handle *h, const char *in, size_t len) {
    const int saved = errno;
    const size_t n = illegal_length_of(h, in, len);
    if (n != static_cast<size_t>(-1)) errno = saved;
    return n;
}
