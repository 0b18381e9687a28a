#include "euckr_target.h"

extern "C" const encoding_desc euckr_target_desc = euckr_target_desc_static;

int ucs4_to_euckr_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    const uint32_t code = euckr_code_of(*ucs4);
    if (code == 0) return 0;
    *inc = code;
    return sizeof(uint32_t);
}
