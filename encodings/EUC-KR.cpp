#include "EUC-KR.h"

#include <cerrno>

extern "C" const encoding_desc euckr_desc = euckr_desc_static;

static_assert(euckr_code(0xA1A1) && euckr_code(0xFDFE) && !euckr_code(0xC9A1) &&
              !euckr_code(0xB041) && !euckr_code(0x8141) && !euckr_code(0xA1FF));

// The byte classes are MS-CP949's narrowed to KS X 1001: a byte below 0x80
// is a character; A1-FE lead a pair; any other byte is illegal on its own.
// A lead byte followed by an ASCII byte is illegal alone and the ASCII byte
// read again; followed by any other byte outside A1-FE, both are illegal.
int read_euckr_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                    uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    const unsigned lead = inbuf[0];
    if (lead < 0x80) {
        *inc = lead;
        return 1;
    }
    if (!euckr_byte(lead)) {
        st->error = EILSEQ;
        return 1;
    }
    if (inbytesleft < 2) {
        st->error = EINVAL;
        return 0;
    }
    const unsigned trail = inbuf[1];
    if (!euckr_byte(trail)) {
        st->error = EILSEQ;
        return trail < 0x80 ? 1 : 2;
    }
    *inc = mb_to_inc(inbuf, 2);
    return 2;
}

int euckr_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    if (inc >= 0x80 && !euckr_code(inc)) return 0;
    return windows949_inc_to_ucs4(ucs4, ucs4_len, inc);
}

int ucs4_to_euckr_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
    const int r = ucs4_to_windows949_inc(inc, ucs4, ucs4_len);
    return r > 0 && *inc >= 0x80 && !euckr_code(*inc) ? 0 : r;
}
