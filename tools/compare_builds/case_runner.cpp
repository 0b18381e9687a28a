#include "case_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "include/icv_module.h"

namespace cmp {
namespace {

constexpr size_t OUT_CAP = 1 << 15;
// The bytes just past the room, which no call may touch.  The room past the
// last character a call reports is scratch: a writer may store ahead there,
// and those bytes are no output, so they are not compared.
constexpr size_t GUARD = 8;
constexpr uint8_t FILL = 0xA5; // what the output room holds before a call

const int FLAG_BITS[] = {SKIP_NUL,    REPLACE_ILLEGAL,     DISCARD_ILLEGAL,
                         HEX_ILLEGAL, RESTORE_HEX_ILLEGAL, DISCARD_NON_ID,
                         HEX_NON_ID,  RESTORE_HEX_NON_ID,  TRANSLITERATE};

int random_flags(rng &r) {
    int flags = 0;
    for (int bit : FLAG_BITS)
        if (r.chance(25)) flags |= bit;
    if (r.chance(5)) flags |= 1 << r.below(31); // a bit with no meaning is kept
    return flags;
}

struct stream {
    driver &d;
    observer &obs;
    rng &r;
    std::vector<char> in;
    std::vector<unsigned char> out = std::vector<unsigned char>(OUT_CAP + 4);
    unsigned calls = 0;
    unsigned stalls = 0; // calls in a row that moved nothing for lack of room
};

// What a call wrote into `room` bytes at `base`, and the guard past them.
void output(observer &obs, const unsigned char *base, size_t wrote, size_t room) {
    obs.data("out", base, std::min(wrote, room));
    obs.data("past", base + room, GUARD);
}

size_t room(stream &s) {
    static const size_t small[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 16};
    size_t cap = OUT_CAP - GUARD;
    if (s.stalls > 2) return std::min(cap, size_t(64) << std::min(s.stalls, 12u));
    switch (s.r.below(4)) {
    case 0:
    case 1: return small[s.r.below(sizeof small / sizeof *small)];
    case 2: return s.r.range(17, 300);
    default: return cap;
    }
}

// One conversion call on in[p, avail), or a flush when `flush` (in one of
// the forms the interface allows); reports what it did and returns errno.
int call(stream &s, size_t p, size_t avail, bool flush, size_t *used, size_t *result) {
    unsigned char *base = s.out.data() + s.r.below(4); // any alignment
    size_t ol = room(s);
    const size_t room_given = ol;
    std::memset(base, FILL, ol + GUARD);
    char *o = reinterpret_cast<char *>(base);
    char *i = s.in.data() + p, *none = nullptr;
    size_t il = avail - p;
    bool no_out = flush && s.r.chance(25);
    bool null_ptr = flush && s.r.chance(30); // inbuf given, *inbuf null
    errno = ERRNO_UNTOUCHED;
    if (!flush)
        *result = s.d.convert(&i, &il, &o, &ol);
    else if (no_out)
        *result = s.d.convert(nullptr, nullptr, nullptr, nullptr);
    else
        *result = s.d.convert(null_ptr ? &none : nullptr, null_ptr ? &il : nullptr, &o, &ol);
    int err = errno;
    size_t wrote = no_out ? 0 : size_t(o - reinterpret_cast<char *>(base));
    *used = flush ? 0 : size_t(i - (s.in.data() + p));
    s.obs.event(flush ? "flush" : "call", {flush ? no_out + 2 * null_ptr : p, avail - p, *result,
                                           uint64_t(err), *used, il, wrote, ol});
    if (!no_out) output(s.obs, base, wrote, room_given);
    s.d.after_call(flush ? nullptr : s.in.data() + p, *used, avail - p - *used, *result, err,
                   s.obs);
    s.stalls =
        (*result == size_t(-1) && err == E2BIG && *used == 0 && wrote == 0) ? s.stalls + 1 : 0;
    ++s.calls;
    return *result == size_t(-1) ? err : 0;
}

void control(stream &s) {
    static const int requests[] = {CTL_GET_FLAGS,
                                   CTL_GET_DISCARD,
                                   CTL_GET_TRANSLIT,
                                   CTL_SET_FLAGS,
                                   CTL_SET_DISCARD,
                                   CTL_SET_TRANSLIT,
                                   CTL_GET_VALUE,
                                   0,
                                   99};
    int req = requests[s.r.below(sizeof requests / sizeof *requests)];
    int arg = req == CTL_SET_FLAGS ? random_flags(s.r) : static_cast<int>(s.r.below(3)) - 1;
    errno = ERRNO_UNTOUCHED;
    int rc = s.d.ctl(req, &arg);
    s.obs.event("ctl", {uint64_t(req), uint64_t(rc), uint64_t(errno), uint64_t(unsigned(arg))});
}

// A one-shot conversion of the input from `p` on, independent of the handle.
void one_shot(stream &s, size_t p) {
    static const int flags[] = {0, SKIP_NUL, REPLACE_ILLEGAL, SKIP_NUL | REPLACE_ILLEGAL, -1};
    int flag = flags[s.r.below(5)];
    if (flag < 0) flag = random_flags(s.r);
    size_t inlen = s.in.size() - p;
    size_t outlen = s.r.chance(50) ? room(s) : std::min(OUT_CAP - GUARD, inlen * 8 + 8);
    std::memset(s.out.data(), FILL, outlen + GUARD);
    const size_t room_given = outlen;
    errno = ERRNO_UNTOUCHED;
    size_t rc =
        s.d.string(s.in.data() + p, &inlen, reinterpret_cast<char *>(s.out.data()), &outlen, flag);
    s.obs.event("string", {p, uint64_t(unsigned(flag)), rc, uint64_t(errno), inlen, outlen});
    output(s.obs, s.out.data(), room_given - outlen, room_given);
}

// What may happen between two calls.
void between(stream &s, size_t p) {
    if (!s.r.chance(15)) return;
    size_t used, result;
    switch (s.r.below(3)) {
    case 0: call(s, p, p, true, &used, &result); break;
    case 1:
        if (s.d.has_ctl()) control(s);
        break;
    default:
        if (s.d.has_string()) one_shot(s, p);
    }
}

void feed(stream &s) {
    size_t len = s.in.size(), p = 0, avail = 0;
    const unsigned max_calls = 64 + 4 * static_cast<unsigned>(len);
    auto more = [&] { avail = std::min(len, avail + (s.r.chance(85) ? s.r.below(9) : len)); };
    while (s.calls < max_calls) {
        between(s, p);
        if (avail < len && (avail == p || s.r.chance(40))) more();
        size_t used, result;
        int err = call(s, p, avail, false, &used, &result);
        p += used;
        if (err == 0 && p == len) break;
        if (err == EINVAL && avail == len) break; // cut short at the very end
        if (err == EINVAL) more();
        if (err == EILSEQ && s.r.chance(10)) break;
        if (err == EILSEQ && p < avail) ++p; // pass over one byte, as a caller would
        if (err != 0 && err != E2BIG && err != EINVAL && err != EILSEQ) break;
    }
}

void finish(stream &s) {
    size_t used, result;
    for (int tries = 0; tries < 16; ++tries) {
        if (call(s, 0, 0, true, &used, &result) == 0) break;
        s.stalls = std::max(s.stalls, 3u + tries);
    }
}

} // namespace

case_summary run_case(driver &d, form f, unsigned long index, rng &r, observer &obs) {
    std::vector<unsigned char> input = random_input(r, f, index);
    int flags = random_flags(r);
    stream s{d, obs, r, std::vector<char>(input.begin(), input.end())};
    obs.data("input", input.data(), input.size());
    obs.event("flags", {uint64_t(unsigned(flags))});
    if (!d.open(r, flags, obs)) return {input.size(), flags, 0, false};
    if (r.chance(5)) d.bad_handles(obs);
    feed(s);
    if (r.chance(20) && d.has_string()) one_shot(s, 0);
    finish(s);
    d.close(obs);
    return {input.size(), flags, s.calls, true};
}

} // namespace cmp
