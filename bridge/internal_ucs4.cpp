#include "internal_ucs4.h"

#include <cerrno>
#include <cstring>

// The C library never puts a value above 0x7FFFFFFF into this form; one that
// arrives anyway is rejected rather than taken for the engine's "no
// character" marker.
int read_internal_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
    if (inbytesleft < INTERNAL_UNIT) {
        st->error = EINVAL;
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, inbuf, INTERNAL_UNIT);
    if (v > 0x7FFFFFFFu) {
        st->error = EILSEQ;
        return INTERNAL_UNIT;
    }
    *inc = v;
    return INTERNAL_UNIT;
}

int output_internal_char(iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft) {
    if (outbytesleft < INTERNAL_UNIT) {
        st->error = E2BIG;
        return 0;
    }
    std::memcpy(outbuf, &inc, INTERNAL_UNIT);
    return INTERNAL_UNIT;
}
