#include "UTF-8.h"

#include <cerrno>

extern "C" const encoding_desc utf8_desc = utf8_desc_static;

namespace {

// What a first byte promises: the sequence length (0: never a first byte)
// and the range the second byte must fall in.  The narrowed ranges after
// E0, ED, F0 and F4 are what shut out overlong forms, encoded surrogates and
// values above U+10FFFF; every later byte is a plain continuation.
struct utf8_lead {
    unsigned len;
    unsigned lo, hi;
};

constexpr unsigned CONT_LO = UTF8_CONT_LO, CONT_HI = UTF8_CONT_HI;

constexpr utf8_lead utf8_lead_of(unsigned b) {
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC2) return {0, 0, 0}; // continuation bytes, and C0/C1 (always overlong)
    if (b < 0xE0) return {2, CONT_LO, CONT_HI};
    if (b == 0xE0) return {3, 0xA0, CONT_HI};
    if (b == 0xED) return {3, CONT_LO, 0x9F};
    if (b < 0xF0) return {3, CONT_LO, CONT_HI};
    if (b == 0xF0) return {4, 0x90, CONT_HI};
    if (b < 0xF4) return {4, CONT_LO, CONT_HI};
    if (b == 0xF4) return {4, CONT_LO, 0x8F};
    return {0, 0, 0};
}

// The lead table and the lengths say the same thing: the values that each
// first byte admits all have forms of its length and are all scalar values.
constexpr bool lead_table_agrees_with_lengths() {
    for (unsigned b = 0; b < 0x100; ++b) {
        const utf8_lead lead = utf8_lead_of(b);
        if (lead.len < 2) continue;
        const unsigned rest = 6 * (lead.len - 2);
        const uint32_t top = (b & (0x7Fu >> lead.len)) << (rest + 6);
        const uint32_t lo = top | ((lead.lo & 0x3Fu) << rest);
        const uint32_t hi = top | ((lead.hi & 0x3Fu) << rest) | ((1u << rest) - 1);
        if (utf8_len(lo) != lead.len || utf8_len(hi) != lead.len) return false;
        if (hi > UNICODE_MAX || (lo <= SURROGATE_LAST && hi >= SURROGATE_FIRST)) return false;
    }
    return true;
}
static_assert(lead_table_agrees_with_lengths());

} // namespace

// A rejected sequence is the maximal ill-formed subpart: the longest start
// of a well-formed sequence, or one byte when there is none.  Resuming after
// it never swallows a byte that could begin the next character.
int read_utf8_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    const utf8_lead lead = utf8_lead_of(inbuf[0]);
    if (lead.len == 0) {
        st->error = EILSEQ;
        return 1;
    }
    if (lead.len == 1) {
        *inc = inbuf[0];
        return 1;
    }
    uint32_t v = inbuf[0] & (0x7Fu >> lead.len);
    for (unsigned i = 1; i < lead.len; ++i) {
        if (i == inbytesleft) {
            st->error = EINVAL; // a valid start, cut short: more input may complete it
            return 0;
        }
        const unsigned b = inbuf[i];
        if (b < (i == 1 ? lead.lo : CONT_LO) || b > (i == 1 ? lead.hi : CONT_HI)) {
            st->error = EILSEQ;
            return static_cast<int>(i);
        }
        v = (v << 6) | (b & 0x3Fu);
    }
    *inc = v;
    return static_cast<int>(lead.len);
}

int output_utf8_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    // The mapping lets only scalar values through to here.
    ICV_ASSERT(is_unicode_scalar(inc));
    const size_t n = utf8_len(inc);
    if (outbytesleft < n) {
        st->error = E2BIG;
        return 0;
    }
    utf8_put(outbuf, inc);
    return static_cast<int>(n);
}
