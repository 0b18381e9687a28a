#include "UTF-16.h"

#include <cerrno>

extern "C" const encoding_desc utf16le_desc = utf16le_desc_static;
extern "C" const encoding_desc utf16be_desc = utf16be_desc_static;

namespace {

constexpr size_t UNIT = UTF16_UNIT;
constexpr uint32_t SUPPLEMENTARY_FIRST = UTF16_SUPPLEMENTARY_FIRST;

uint32_t get_unit(const unsigned char *p, bool big) {
    return big ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}

constexpr bool is_low_surrogate(uint32_t u) {
    return u >= LOW_SURROGATE_FIRST && u <= SURROGATE_LAST;
}

// Whether a unit whose more significant byte is `b` can be a low surrogate.
constexpr bool low_half_may_start(unsigned b) {
    return is_low_surrogate(uint32_t{b} << 8);
}

// An unpaired surrogate is one illegal unit.  After a high surrogate, a unit
// that is not a low one is not part of the error: it is read again on its
// own, as it may be a character or the start of the next pair.
int read_utf16(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc,
               bool big) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < UNIT) {
        st->error = EINVAL;
        return 0;
    }
    const uint32_t u = get_unit(inbuf, big);
    if (!is_surrogate(u)) {
        *inc = u;
        return UNIT;
    }
    if (is_low_surrogate(u)) {
        st->error = EILSEQ;
        return UNIT;
    }
    if (inbytesleft < 2 * UNIT) {
        // The low half is cut short.  Of it at most one byte is there, and
        // only in big-endian order does that byte already tell whether the
        // unit can still be a low surrogate.
        const bool may_complete = !big || inbytesleft == UNIT || low_half_may_start(inbuf[UNIT]);
        st->error = may_complete ? EINVAL : EILSEQ;
        return may_complete ? 0 : static_cast<int>(UNIT);
    }
    const uint32_t low = get_unit(inbuf + UNIT, big);
    if (!is_low_surrogate(low)) {
        st->error = EILSEQ;
        return UNIT;
    }
    *inc = SUPPLEMENTARY_FIRST + ((u - SURROGATE_FIRST) << 10) + (low - LOW_SURROGATE_FIRST);
    return 2 * UNIT;
}

int output_utf16(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft,
                 bool big) {
    // The mapping lets only scalar values through to here.
    ICV_ASSERT(is_unicode_scalar(inc));
    const size_t n = utf16_len(inc);
    if (outbytesleft < n) {
        st->error = E2BIG;
        return 0;
    }
    utf16_put(outbuf, inc, big);
    return static_cast<int>(n);
}

} // namespace

int read_utf16le_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
    return read_utf16(st, inbuf, inbytesleft, inc, false);
}

int read_utf16be_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
    return read_utf16(st, inbuf, inbytesleft, inc, true);
}

int output_utf16le_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    return output_utf16(st, inc, outbuf, outbytesleft, false);
}

int output_utf16be_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    return output_utf16(st, inc, outbuf, outbytesleft, true);
}
