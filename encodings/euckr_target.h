/* EUC-KR as a target: WINDOWS-949's codes that are KS X 1001's.  A
 * character WINDOWS-949 writes in the extension Hangul or the user-defined
 * rows is one EUC-KR lacks. */
#ifndef EUCKR_TARGET_H
#define EUCKR_TARGET_H

#include <cstdint>

#include "EUC-KR.h"
#include "windows949_target.h"

inline uint32_t euckr_code_of(uint32_t ucs4) {
    const uint32_t code = windows949_code_of(ucs4);
    return code < 0x80 || euckr_code(code) ? code : 0;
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
