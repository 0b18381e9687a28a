/* Identity mappings for encodings whose inc is the UCS-4 value itself. */
#ifndef UCS_COMMON_H
#define UCS_COMMON_H

#include <cstddef>
#include <cstdint>

namespace {

// 0xFFFFFFFF is the engine's "bytes consumed, no character" marker, never a
// value of its own.
[[maybe_unused]] int dummy_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    if (inc == 0xFFFFFFFFu) return -1;
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

// Takes the first value offered; every value has an inc.
[[maybe_unused]] int dummy_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    *inc = *ucs4;
    return sizeof(uint32_t);
}

} // namespace

#endif
