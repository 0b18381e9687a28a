/* Pieces shared by the ASCII-based encodings. */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cstddef>
#include <cstdint>

#include "../generic_iconv/hex_form.h"
#include "../generic_iconv/icv_assert.h"

// Packs up to four bytes big-endian: B0 A1 becomes 0xB0A1.
inline uint32_t mb_to_inc(const unsigned char *bytes, size_t len) {
    ICV_ASSERT(len <= 4);
    uint32_t inc = 0;
    for (size_t i = 0; i < len; ++i)
        inc = inc * 256 + bytes[i];
    return inc;
}

// Value of an ASCII hexadecimal digit given as an inc, or -1.
inline int ascii_hex_to_int(uint32_t inc) {
    if (inc >= 0x30 && inc <= 0x39) return static_cast<int>(inc - 0x30);
    if (inc >= 0x41 && inc <= 0x46) return static_cast<int>(inc - 0x41 + 10);
    if (inc >= 0x61 && inc <= 0x66) return static_cast<int>(inc - 0x61 + 10);
    return -1;
}

// In an ASCII-based encoding the inc of an ASCII character is its code, which
// is also its UCS-4 value; so the descriptors' strings serve both as UCS-4
// values and as incs.
inline constexpr uint32_t ASCII_QUESTION_MARK[] = {0x3F};
inline constexpr const uint32_t (&ASCII_NON_ID_PREFIX)[4] = icv::HEX_NON_ID_PREFIX;
inline constexpr const uint32_t (&ASCII_ILLEGAL_PREFIX)[4] = icv::HEX_ILLEGAL_PREFIX;

#endif
