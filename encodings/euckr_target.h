/* EUC-KR as a target: the code of a Unicode value, through an index laid
 * out as MS-CP949's (cp949_reverse.h) that the build derives from EUC-KR's
 * own decoder (tools/derive_cp949_reverse.cpp).  A character WINDOWS-949
 * writes in the extension Hangul or the user-defined rows has none: it is
 * one EUC-KR lacks. */
#ifndef EUCKR_TARGET_H
#define EUCKR_TARGET_H

#include <cstdint>

#include "EUC-KR.h"
#include "cp949_reverse.h"

extern const uint16_t euckr_reverse_index[CP949_REVERSE_LEN];

// The EUC-KR code of a Unicode value, or 0 when it has none.
inline uint32_t euckr_code_of(uint32_t ucs4) {
    return code_through(euckr_reverse_index, ucs4);
}

int ucs4_to_euckr_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

extern "C" {
ICV_MODULE_API extern const encoding_desc euckr_target_desc;
}

constexpr encoding_desc euckr_with_reverse_mapping(encoding_desc d) {
    d.ucs4_to_inc = ucs4_to_euckr_target_inc;
    return d;
}
inline constexpr encoding_desc euckr_target_desc_static =
    euckr_with_reverse_mapping(euckr_desc_static);

#endif
