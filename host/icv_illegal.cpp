// How long an illegal sequence is, as the module itself delimits it.  The
// interface reports only that a sequence is illegal, so the module is asked
// what it would drop: a scratch converter of the same module, told to
// discard illegal input and given one byte of output room, consumes the
// bytes it discards and stops at the first character that needs more room.
// A character whose output fits that one byte is taken too; then the
// boundary cannot be seen, and the answer is "unknown".
#include "icv_host.h"
#include "icv_host_internal.h"

#include <cerrno>

namespace {

// The bytes that a discarding converter of `m` takes from the first `k`
// bytes of `in` without writing: 0 with `more` set when it needs to see
// further, 0 with `more` clear when the input starts with something that is
// not dropped (or the boundary cannot be seen).
size_t discarded_by(icv_host::Module *m, iconv_state *scratch, const char *in, size_t k,
                    bool &more) {
    m->iconv(scratch, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    char *ip = const_cast<char *>(in);                     // the module only reads its input
    size_t il = k;
    char sink;
    char *op = &sink;
    size_t ol = sizeof sink;
    size_t r = m->iconv(scratch, &ip, &il, &op, &ol);
    int err = errno;
    size_t taken = static_cast<size_t>(ip - in);
    more = taken == 0 && r == static_cast<size_t>(-1) && err == EINVAL;
    // A module that claims more than it was given is not believed.
    return taken <= k && op == &sink ? taken : 0;
}

} // namespace

extern "C" size_t icv_illegal_length(icv_handle *h, const char *in, size_t len) {
    if (h == nullptr) {
        icv_host::set_error(EBADF, "invalid converter handle");
        return static_cast<size_t>(-1);
    }
    if (in == nullptr && len > 0) {
        icv_host::set_error(EFAULT, "no input given for %zu bytes", len);
        return static_cast<size_t>(-1);
    }
    icv_host::Module *m = h->module;
    errno = 0;
    iconv_state *scratch = m->open_attr(ICV_DISCARD_ILLEGAL, nullptr);
    if (icv_host::bad_state(scratch)) {
        int err = errno != 0 ? errno : EINVAL;
        icv_host::set_error(err, "module %s could not open a converter", m->path.c_str());
        return static_cast<size_t>(-1);
    }
    // The shortest prefix that gives the module enough to decide: a module
    // may need to see past a sequence to know where it ends.
    size_t found = 0;
    bool more = true;
    for (size_t k = 1; k <= len && found == 0 && more; ++k)
        found = discarded_by(m, scratch, in, k, more);
    m->close(scratch);
    return found;
}
