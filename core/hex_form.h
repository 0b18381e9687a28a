/* The hex form, a text format that the engine writes for illegal or
 * non-identical input and reads back: per input byte a four-character
 * prefix ("IL--" or "NI--") and two upper-case hexadecimal digits. */
#ifndef ICV_HEX_FORM_H
#define ICV_HEX_FORM_H

#include <cstddef>
#include <cstdint>

#include "icv_module.h"

namespace icv {

// The prefixes the engine writes, as UCS-4 values.  A source encoding names
// the prefixes it recognises in its own incs (its descriptor's
// illegal_prefix and non_id_prefix).
inline constexpr uint32_t HEX_ILLEGAL_PREFIX[] = {0x49, 0x4C, 0x2D, 0x2D}; // "IL--"
inline constexpr uint32_t HEX_NON_ID_PREFIX[] = {0x4E, 0x49, 0x2D, 0x2D};  // "NI--"
inline constexpr size_t HEX_PREFIX_CHARS = 4;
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
