/* WINDOWS-949 as a target: MS-CP949's reverse index with WINDOWS-949's
 * differences (WINDOWS-949.h) applied over it, and the descriptor whose
 * ucs4_to_inc maps every character through them. */
#ifndef WINDOWS949_TARGET_H
#define WINDOWS949_TARGET_H

#include <cstdint>

#include "WINDOWS-949.h"
#include "cp949_reverse.h"

// The WINDOWS-949 code of a Unicode value, or 0 when it has none.
inline uint32_t windows949_code_of(uint32_t ucs4) {
    bool none = false;
    if (const uint32_t code = windows949_changed_code(ucs4, &none); code != 0) return code;
    return none ? 0 : cp949_code_of(ucs4);
}

int ucs4_to_windows949_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

extern "C" {
ICV_MODULE_API extern const encoding_desc windows949_target_desc;
}

constexpr encoding_desc windows949_with_reverse_mapping(encoding_desc d) {
    d.ucs4_to_inc = ucs4_to_windows949_target_inc;
    return d;
}
inline constexpr encoding_desc windows949_target_desc_static =
    windows949_with_reverse_mapping(windows949_desc_static);

#endif
