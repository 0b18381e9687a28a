/*
 * Reads and writes one pivot-form unit at a time, reporting failures through st->error.
 */
#include "internal_ucs4.h"

#include <cerrno>
#include <cstring>

int read_internal_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
    if (inbytesleft < INTERNAL_UNIT) {
        st->error = EINVAL;
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, inbuf, INTERNAL_UNIT);
    if (v > INTERNAL_MAX) {
        st->error = EILSEQ;
        // The rejected unit's length is still returned, since convert_pair skips by it when errors
        // are ignored.
        return INTERNAL_UNIT;
    }
    *inc = v;
    return INTERNAL_UNIT;
}

int output_internal_char(iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft) {
    // Room is checked before the store, so E2BIG leaves outbuf untouched.
    if (outbytesleft < INTERNAL_UNIT) {
        st->error = E2BIG;
        return 0;
    }
    internal_put(outbuf, inc);
    return INTERNAL_UNIT;
}
