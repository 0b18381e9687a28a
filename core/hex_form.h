/* The hex form, a text format that the engine writes for illegal or
 * non-identical input and reads back: per input byte a four-character
 * prefix ("IL--" or "NI--") and two upper-case hexadecimal digits. */
#ifndef ICV_HEX_FORM_H
#define ICV_HEX_FORM_H

#include <cstddef>
#include <cstdint>

#include "icv_module.h"

namespace icv {

// The prefixes the engine writes (icv_module.h), as UCS-4 values.  A source
// encoding names the prefixes it recognises in its own incs (its
// descriptor's illegal_prefix and non_id_prefix).
inline constexpr size_t HEX_PREFIX_CHARS = sizeof ICV_HEX_ILLEGAL_PREFIX - 1;
struct hex_prefix {
    uint32_t chars[HEX_PREFIX_CHARS];
};
constexpr hex_prefix hex_prefix_of(const char (&text)[HEX_PREFIX_CHARS + 1]) {
    hex_prefix p{};
    for (size_t i = 0; i < HEX_PREFIX_CHARS; ++i)
        p.chars[i] = static_cast<unsigned char>(text[i]);
    return p;
}
inline constexpr hex_prefix HEX_ILLEGAL_PREFIX_CHARS = hex_prefix_of(ICV_HEX_ILLEGAL_PREFIX);
inline constexpr hex_prefix HEX_NON_ID_PREFIX_CHARS = hex_prefix_of(ICV_HEX_NON_ID_PREFIX);
inline constexpr const uint32_t (&HEX_ILLEGAL_PREFIX)[HEX_PREFIX_CHARS] =
    HEX_ILLEGAL_PREFIX_CHARS.chars;
inline constexpr const uint32_t (&HEX_NON_ID_PREFIX)[HEX_PREFIX_CHARS] =
    HEX_NON_ID_PREFIX_CHARS.chars;
inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
inline constexpr size_t HEX_DIGIT_CHARS = 2;

static_assert(sizeof HEX_ILLEGAL_PREFIX / sizeof(uint32_t) == HEX_PREFIX_CHARS);
static_assert(sizeof HEX_NON_ID_PREFIX / sizeof(uint32_t) == HEX_PREFIX_CHARS);

// The longest form that restoration recognises, and so the most characters
// it may hold back between calls.
inline constexpr size_t HEX_FORM_MAX_CHARS = sizeof(iconv_state::pending_incs) / sizeof(uint32_t);
static_assert(HEX_FORM_MAX_CHARS == HEX_PREFIX_CHARS + HEX_DIGIT_CHARS);

} // namespace icv

#endif
