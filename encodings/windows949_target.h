/* WINDOWS-949 as a target: the code of a Unicode value, through an index
 * laid out as MS-CP949's (cp949_reverse.h) that the build derives from
 * WINDOWS-949's own decoder (tools/derive_cp949_reverse.cpp), and the
 * descriptor whose ucs4_to_inc maps every character through it. */
#ifndef WINDOWS949_TARGET_H
#define WINDOWS949_TARGET_H

#include <cstdint>

#include "WINDOWS-949.h"
#include "cp949_reverse.h"

// 0 for every value WINDOWS-949 has no code for (NUL, MS-CP949's
// user-defined values among them).
extern const uint16_t windows949_reverse_index[CP949_REVERSE_LEN];

// The WINDOWS-949 code of a Unicode value, or 0 when it has none.
inline uint32_t windows949_code_of(uint32_t ucs4) {
    return code_through(windows949_reverse_index, ucs4);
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
