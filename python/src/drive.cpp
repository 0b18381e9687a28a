// The conversion loop shared by every entry point: the module converts as
// far as it can, and each stop (full output, illegal input, a character the
// target lacks, the end inside a character) is dealt with here.
#include "icvpy.h"

#include <cerrno>

namespace icvpy {

namespace {

// Past this many input bytes a call lets other Python threads run.
constexpr size_t nogil_threshold = 64 * 1024;
// Input is given to the module in slices of this size, so that what it
// writes is still in the cache when the buffer looks at it.
constexpr size_t slice = 128 * 1024;

// One call of the module over at most a slice of the input.  A character
// cut by the end of a slice that is not the end of the input is no stop:
// the next slice starts with it.
struct Step {
    size_t r;
    int err;
    size_t non_identical; // in this call; (size_t)-1 when the module cannot tell
};

size_t convert_step(icv_handle *h, char **ip, size_t *left, char **op, size_t *ol, int *err) {
    size_t r;
    if (*left >= nogil_threshold) {
        Py_BEGIN_ALLOW_THREADS r = icv_convert(h, ip, left, op, ol);
        *err = errno;
        Py_END_ALLOW_THREADS
    } else {
        r = icv_convert(h, ip, left, op, ol);
        *err = errno;
    }
    return r;
}

Step call(icv_handle *h, char **ip, size_t *il, char **op, size_t *ol) {
    const size_t all = *il;
    size_t step = all < slice ? all : slice, left = step;
    Step s{0, 0, 0};
    s.r = convert_step(h, ip, &left, op, ol, &s.err);
    bool failed = s.r == static_cast<size_t>(-1);
    bool cut = failed && s.err == EINVAL && step < all;
    if (cut && left == step) {
        // Not one character in a slice: the whole input, then.
        left = all;
        step = all;
        s.r = convert_step(h, ip, &left, op, ol, &s.err);
        failed = s.r == static_cast<size_t>(-1);
        cut = false;
    }
    *il = all - (step - left);
    if (cut) {
        s.r = 0;
        s.err = 0;
        failed = false;
    }
    s.non_identical = failed || cut ? icv_non_identical_count(h) : s.r;
    if (failed) s.r = static_cast<size_t>(-1);
    return s;
}

// After a call that took [before, before + taken): true with *off set when
// a character the target lacks is among them.
bool met_non_identical(icv_handle *h, size_t count, const char *before, size_t taken, size_t *off,
                       size_t *len) {
    if (count == 0 || taken == 0) return false;
    size_t tail = 0;
    size_t at = icv_find_non_identical(h, before, taken, len, &tail);
    if (at == static_cast<size_t>(-1)) return false;
    *off = at;
    return true;
}

bool flush(icv_handle *h, Buffer &out) {
    while (true) {
        if (!out.reserve(64)) return false;
        char *op = out.end();
        size_t ol = out.room();
        size_t r = icv_convert(h, nullptr, nullptr, &op, &ol);
        int err = errno;
        out.commit(op);
        if (r != static_cast<size_t>(-1)) return true;
        if (err != E2BIG) {
            set_host_error(err, nullptr, nullptr);
            return false;
        }
        if (!out.reserve(out.room() * 2)) return false;
    }
}

} // namespace

Py_ssize_t drive(icv_handle *h, const char *in, size_t len, Buffer &out, Policy &policy,
                 bool final) {
    char *ip = const_cast<char *>(in);
    size_t il = len;
    size_t more = 0; // room asked for beyond the estimate, after a full buffer
    while (il > 0) {
        if (!out.reserve(il * policy.out_per_in + 16 + more)) return -1;
        char *op = out.end(), *before = ip;
        size_t ol = out.room();
        Step s = call(h, &ip, &il, &op, &ol);
        size_t r = s.r;
        int err = s.err;
        out.commit(op);
        out.scan();
        size_t off = 0, n = 0;
        if (s.non_identical != static_cast<size_t>(-1))
            policy.non_identical_seen += s.non_identical;
        if (policy.stops_on_non_identical &&
            met_non_identical(h, s.non_identical, before, static_cast<size_t>(ip - before), &off,
                              &n)) {
            policy.non_identical(static_cast<size_t>(before - in) + off, n);
            return -1;
        }
        if (r != static_cast<size_t>(-1)) continue;
        size_t at = static_cast<size_t>(ip - in);
        more = 0;
        if (err == E2BIG) {
            more = out.room() * 2 + 64;
        } else if (err == EILSEQ) {
            size_t bad = icv_illegal_length(h, ip, il);
            if (bad == static_cast<size_t>(-1)) {
                set_host_error(errno, nullptr, nullptr);
                return -1;
            }
            bad = bad == 0 ? 1 : bad;
            if (!policy.illegal(at, bad, false, out)) return -1;
            ip += bad;
            il -= bad;
        } else if (err == EINVAL) {
            if (!final) return static_cast<Py_ssize_t>(at);
            if (!policy.illegal(at, il, true, out)) return -1;
            il = 0;
        } else {
            set_host_error(err, nullptr, nullptr);
            return -1;
        }
    }
    if (final && !flush(h, out)) return -1;
    return static_cast<Py_ssize_t>(len);
}

void reset_handle(icv_handle *h) {
    icv_convert(h, nullptr, nullptr, nullptr, nullptr);
}

} // namespace icvpy
