/* Identity mappings for encodings whose inc is the UCS-4 value itself. */
#ifndef UCS_COMMON_H
#define UCS_COMMON_H

#include <cstddef>
#include <cstdint>

#include "icv_module.h"

// ICV_NO_CHAR marks bytes consumed without a character, never a value.
inline int identity_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    if (inc == ICV_NO_CHAR) return -1;
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

// Takes the first value offered; every value has an inc.
inline int identity_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    *inc = *ucs4;
    return sizeof(uint32_t);
}

#endif
