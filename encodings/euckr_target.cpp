/*
 * Binds EUC-KR's own reverse index to the lookup shared with CP949.
 */
#include "euckr_target.h"

extern "C" const encoding_desc euckr_target_desc = euckr_target_desc_static;

int ucs4_to_euckr_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    return inc_through(euckr_reverse_index, inc, ucs4);
}
