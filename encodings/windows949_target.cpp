#include "windows949_target.h"

extern "C" const encoding_desc windows949_target_desc = windows949_target_desc_static;

static_assert(windows949_target_desc_static.read_char == read_cp949_char &&
              windows949_target_desc_static.inc_to_ucs4 == windows949_inc_to_ucs4);

// Takes exactly one value, like every other mapping of this system.
int ucs4_to_windows949_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    const uint32_t code = windows949_code_of(*ucs4);
    if (code == 0) return 0;
    *inc = code;
    return sizeof(uint32_t);
}
