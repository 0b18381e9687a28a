/* EUC-KR: ASCII and KS X 1001, two bytes A1-FE each, as in the later
 * edition of the Windows code page (the euro and registered signs
 * included) without what the code page adds around it: no extension Hangul
 * and no user-defined rows.  The mapping is WINDOWS-949's, restricted to
 * those codes; the inc of a character is its bytes packed big-endian. */
#ifndef EUC_KR_H
#define EUC_KR_H

#include <cstddef>
#include <cstdint>

#include "WINDOWS-949.h"

extern "C" {
ICV_MODULE_API extern const encoding_desc euckr_desc;
}

// A byte of a KS X 1001 code, lead or trail.
constexpr bool euckr_byte(uint32_t b) {
    return b >= 0xA1 && b <= 0xFE;
}

// Whether a two-byte code is one of KS X 1001's positions (with or without
// a character): both bytes in A1-FE, outside the user-defined rows.
constexpr bool euckr_code(uint32_t code) {
    return code <= 0xFFFF && euckr_byte(code >> 8) && euckr_byte(code & 0xFF) &&
           !windows949_uda_lead(code >> 8);
}

int read_euckr_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int euckr_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int ucs4_to_euckr_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

// Its ucs4_to_inc maps back what needs no table (ASCII and the signs the
// later edition added); the target descriptor (euckr_target.h) maps all.
inline constexpr encoding_desc euckr_desc_static = ascii_based_desc({
    .init_udata = nullptr,
    .read_char = read_euckr_char,
    .output_char = output_cp949_char,
    .inc_to_ucs4 = euckr_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_euckr_inc,
});

#endif
