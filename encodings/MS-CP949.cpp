#include "MS-CP949.h"

#include <cerrno>

extern "C" const encoding_desc cp949_desc = cp949_desc_static;

static_assert(cp949_trail_ok(0x81, 0x5A) && cp949_trail_ok(0x81, 0x61) &&
              cp949_trail_ok(0x81, 0xFE));
static_assert(!cp949_trail_ok(0x81, 0x5B) && !cp949_trail_ok(0x81, 0x80) &&
              !cp949_trail_ok(0xC9, 0x41));
static_assert(!cp949_trail_ok(0x81, 0x0A) && !cp949_trail_ok(0xFE, 0xFF));
static_assert(!cp949_is_lead(0x80) && !cp949_is_lead(0xFF) && cp949_is_lead(0x81) &&
              cp949_is_lead(0xFE));
static_assert(cp949_uda_value(0xC9, 0xA1) == 0xF700 && cp949_uda_value(0xFE, 0xFE) == 0xF7BB);
static_assert(cp949_uda_value(0xC9, 0x41) == 0);
static_assert(cp949_uda_code(0xF700) == 0xC9A1 && cp949_uda_code(0xF75E) == 0xFEA1 &&
              cp949_uda_code(0xF7BB) == 0xFEFE);
static_assert(cp949_uda_code(0xF7BC) == 0 && cp949_uda_code(0xF6FF) == 0);
static_assert([] {
    for (uint32_t lead = 0x81; lead <= 0xFE; ++lead)
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail)
            if (cp949_is_uda_lead(lead) &&
                cp949_uda_code(cp949_uda_value(lead, trail)) != (lead << 8 | trail))
                return false;
    return true;
}());

int read_cp949_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                    uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    unsigned lead = inbuf[0];
    int ret_len = 1;
    if (lead >= 0x80) {
        if (!cp949_is_lead(lead)) {
            st->error = EILSEQ;
            return 1;
        }
        if (inbytesleft < 2) {
            st->error = EINVAL;
            return 0;
        }
        // An ASCII byte after a lead byte belongs to it only when the two make
        // a character; otherwise the lead byte alone is illegal and the ASCII
        // byte is read again as itself, so that a stray lead byte can never
        // swallow the newline, quote or '<' after it.  A trail byte from 0x80
        // up stays with its lead byte: read again as a lead byte it would pair
        // with whatever follows and could turn one error into a wrong
        // character.
        unsigned trail = inbuf[1];
        if (trail < 0x80 ? cp949_char_value(lead, trail) == 0 : !cp949_trail_ok(lead, trail)) {
            st->error = EILSEQ;
            return trail < 0x80 ? 1 : 2;
        }
        ret_len = 2;
    }
    *inc = mb_to_inc(inbuf, static_cast<size_t>(ret_len));
    return ret_len;
}

int output_cp949_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    size_t n = inc >= 0x01000000u ? 4 : inc >= 0x10000u ? 3 : inc >= 0x100u ? 2 : 1;
    if (outbytesleft < n) {
        st->error = E2BIG;
        return 0;
    }
    for (size_t i = 0; i < n; ++i)
        outbuf[i] = static_cast<unsigned char>(inc >> (8 * (n - 1 - i)));
    return static_cast<int>(n);
}

int cp949_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    uint32_t value;
    if (inc < 0x80) {
        value = inc;
    } else {
        uint32_t lead = (inc >> 8) & 0xFF, trail = inc & 0xFF;
        // Codes beyond two bytes have no table entry (only the low two bytes
        // would index it); the user-defined rows go by the lead byte alone.
        if (inc > 0xFFFF && !cp949_is_uda_lead(lead)) return 0;
        value = cp949_pair_value(lead, trail);
        if (value == 0) return 0;
    }
    *ucs4 = value;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    const uint32_t value = *ucs4;
    uint32_t code;
    if (value == 0) return 0;
    if (value < 0x80) {
        code = value;
    } else {
        code = cp949_uda_code(value);
        if (code == 0) return 0; // the reverse table holds no mapping
    }
    *inc = code;
    return sizeof(uint32_t);
}
