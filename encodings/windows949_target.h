/* WINDOWS-949 as a target: MS-CP949's reverse index with WINDOWS-949's
 * differences (WINDOWS-949.h) applied over it, and the descriptor whose
 * ucs4_to_inc maps every character through them. */
#ifndef WINDOWS949_TARGET_H
#define WINDOWS949_TARGET_H

#include <cstdint>

#include "WINDOWS-949.h"
#include "cp949_reverse.h"

// The Private Use Area from the start of WINDOWS-949's user-defined rows
// to past MS-CP949's: where both editions' rows lie.
inline constexpr uint32_t WINDOWS949_PUA_SPAN = 0x1800;
static_assert(CP949_UDA_BASE + 2 * WINDOWS949_UDA_ROW <= WINDOWS949_UDA_BASE + WINDOWS949_PUA_SPAN);

// Whether a value is one that the later edition added a code for.
constexpr bool windows949_added(uint32_t ucs4) {
    for (const windows949_change &c : windows949_changes)
        if (c.value == ucs4) return true;
    return false;
}

// The WINDOWS-949 code of a Unicode value, or 0 when it has none.  Most
// values are none of the changed ones: for them, three tests and
// MS-CP949's index.
inline uint32_t windows949_code_of(uint32_t ucs4) {
    if (ucs4 - WINDOWS949_UDA_BASE >= WINDOWS949_PUA_SPAN && !windows949_added(ucs4))
        return cp949_code_of(ucs4);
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
