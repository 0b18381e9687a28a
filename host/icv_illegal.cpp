// How long an illegal sequence is, as the module itself delimits it.  The
// interface reports only that a sequence is illegal, so the module is asked
// what it would drop: a scratch converter of the same module, told to
// discard illegal input and given one byte of output room, consumes the
// bytes it discards and stops at the first character that needs more room.
// A character whose output fits that one byte is taken too; then the
// boundary is found by converting what follows on its own.
#include "icv_host.h"
#include "icv_host_internal.h"

#include <cerrno>

namespace {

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
size_t end_before_character(icv_host::Module *m, const char *in, const Probe &p) {
    iconv_state *stop = m->open();
    if (icv_host::bad_state(stop)) return 0;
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
    m->close(stop);
    return found;
}

} // namespace

extern "C" size_t icv_illegal_length(icv_handle *h, const char *in, size_t len) {
    if (!icv_host::handle_given(h)) return static_cast<size_t>(-1);
    if (in == nullptr && len > 0) {
        icv_host::set_error(EFAULT, "no input given for %zu bytes", len);
        return static_cast<size_t>(-1);
    }
    icv_host::Module *m = h->module;
    iconv_state *scratch = icv_host::open_state(*m, ICV_DISCARD_ILLEGAL);
    if (scratch == nullptr) return static_cast<size_t>(-1);
    // The shortest prefix that gives the module enough to decide: a module
    // may need to see past a sequence to know where it ends.
    size_t found = 0;
    Probe p;
    p.more = true;
    for (size_t k = 1; k <= len && found == 0 && p.more; ++k) {
        p = discarded_by(m, scratch, in, k);
        if (!p.wrote)
            found = p.taken;
        else if (p.taken > 1)
            found = end_before_character(m, in, p);
    }
    m->close(scratch);
    return found;
}
