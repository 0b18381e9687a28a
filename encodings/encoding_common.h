/* Helpers shared by the encodings.  Everything here has internal linkage on
 * purpose: each encoding (and the engine) carries its own copy, so none of
 * them depends on another's object file. */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cstddef>
#include <cstdint>

#include "../generic_iconv/icv_assert.h"

namespace {

// Packs up to four bytes big-endian: B0 A1 becomes 0xB0A1.
[[maybe_unused]] inline uint32_t mb_to_inc(const unsigned char *bytes, size_t len) {
    ICV_ASSERT(len <= 4);
    uint32_t inc = 0;
    for (size_t i = 0; i < len; ++i)
        inc = inc * 256 + bytes[i];
    return inc;
}

// Value of an ASCII hexadecimal digit given as an inc, or -1.
[[maybe_unused]] int ascii_hex_to_int(uint32_t inc) {
    if (inc >= 0x30 && inc <= 0x39) return static_cast<int>(inc - 0x30);
    if (inc >= 0x41 && inc <= 0x46) return static_cast<int>(inc - 0x41 + 10);
    if (inc >= 0x61 && inc <= 0x66) return static_cast<int>(inc - 0x61 + 10);
    return -1;
}

// Replacement strings as UCS-4 values: "?", "NI--" and "IL--".
[[maybe_unused]] constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[] = {0x3F};
[[maybe_unused]] constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[] = {0x4E, 0x49, 0x2D, 0x2D};
[[maybe_unused]] constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[] = {0x49, 0x4C, 0x2D,
                                                                             0x2D};

} // namespace

#endif
