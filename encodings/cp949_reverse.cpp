/*
 * Defines the exported CP949 target descriptor and the index lookup behind its ucs4_to_inc slot.
 */
#include "cp949_reverse.h"

extern "C" const encoding_desc cp949_target_desc = cp949_target_desc_static;

static_assert(cp949_target_desc_static.output_char == output_cp949_char &&
              cp949_target_desc_static.read_char == read_cp949_char);

int ucs4_to_cp949_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    // U+AC00 finds entry 0xA1B0, giving inc 0xB0A1.
    return inc_through(cp949_reverse_index, inc, ucs4);
}
