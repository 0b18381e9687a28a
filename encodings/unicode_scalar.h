/* What the Unicode encoding forms can carry: the scalar values, U+0000 to
 * U+10FFFF without the surrogates U+D800 to U+DFFF.  For the UTF encodings
 * the inc of a character is its scalar value. */
#ifndef UNICODE_SCALAR_H
#define UNICODE_SCALAR_H

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t UNICODE_MAX = 0x10FFFF;
inline constexpr uint32_t SURROGATE_FIRST = 0xD800;
inline constexpr uint32_t LOW_SURROGATE_FIRST = 0xDC00;
inline constexpr uint32_t SURROGATE_LAST = 0xDFFF;

constexpr bool is_surrogate(uint32_t v) {
    return v >= SURROGATE_FIRST && v <= SURROGATE_LAST;
}

constexpr bool is_unicode_scalar(uint32_t v) {
    return v <= UNICODE_MAX && !is_surrogate(v);
}

// UCS-4 values that are not scalar values (surrogates, anything above
// U+10FFFF) have no form in a UTF: the engine then treats the character as
// one the target lacks, so its replacement rules apply instead of the writer
// producing bytes that no conforming reader accepts.
inline int unicode_scalar_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    if (!is_unicode_scalar(*ucs4)) return 0;
    *inc = *ucs4;
    return sizeof(uint32_t);
}

#endif
