/* UTF-8: one to four bytes per scalar value, no byte-order mark either way.
 * The reader accepts only well-formed sequences; the inc is the scalar
 * value. */
#ifndef UTF_8_H
#define UTF_8_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding_common.h"
#include "icv_module.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
/* The encoding as a module's source or target names it. */
ICV_MODULE_API extern const encoding_desc utf8_desc;
}

// Every byte after the first of a form is a continuation byte: 10xxxxxx.
inline constexpr unsigned UTF8_CONT_LO = 0x80, UTF8_CONT_HI = 0xBF;

// The length of a scalar value's form.
constexpr size_t utf8_len(uint32_t v) {
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

// The form of a value below U+10000 as a word of its bytes, the first
// lowest, made without a branch on its length (in text that alternates ASCII
// with Hangul such a branch would be mispredicted at every switch); `len`
// receives the length.  The output slot and the bulk run's writer both write
// this.
inline uint32_t utf8_bmp_form(uint32_t v, size_t *len) {
    // Byte k of a form at bits 8k: lead bits, then six bits per byte.
    const uint32_t two = 0x80C0u | v >> 6 | (v & 0x3Fu) << 8;
    const uint32_t three = 0x8080E0u | v >> 12 | (v << 2 & 0x3F00u) | (v & 0x3Fu) << 16;
    const uint32_t n = 1 + (v >= 0x80) + (v >= 0x800);
    uint32_t form = v;
    if (__builtin_expect_with_probability(n == 2, 1, 0.5)) form = two;
    if (__builtin_expect_with_probability(n == 3, 1, 0.5)) form = three;
    *len = n;
    return form;
}

// Stores the form of a scalar value, utf8_len(v) bytes.
inline void utf8_put(unsigned char *out, uint32_t v) {
    if (v < 0x10000) {
        size_t n;
        const uint32_t form = utf8_bmp_form(v, &n);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(form >> (8 * i));
        return;
    }
    for (size_t i = 3; i > 0; --i) {
        out[i] = static_cast<unsigned char>(UTF8_CONT_LO | (v & 0x3Fu));
        v >>= 6;
    }
    out[0] = static_cast<unsigned char>(0xF0u | v);
}

// The form of a value below U+10000 stored as one 4-byte word: the bytes
// after the form's are left over, and the next form overwrites them.
// Returns the form's length.
inline size_t utf8_put_bmp_word(unsigned char *out, uint32_t v) {
    size_t n;
    uint32_t form = utf8_bmp_form(v, &n);
    if constexpr (std::endian::native == std::endian::big) form = __builtin_bswap32(form);
    std::memcpy(out, &form, sizeof form);
    return n;
}

int read_utf8_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_utf8_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

// The descriptor as a constant expression, so that a loop bound to it at
// compile time calls the slots directly; utf8_desc is a copy of it.
inline constexpr encoding_desc utf8_desc_static = ascii_based_desc({
    .init_udata = nullptr, // stateless, and a mark in the input is a character
    .read_char = read_utf8_char,
    .output_char = output_utf8_char,
    .inc_to_ucs4 = identity_inc_to_ucs4,
    .ucs4_to_inc = unicode_scalar_to_inc,
});

// For a bulk run (see bulk/cp949_run.h): every scalar value is written as its
// form, with no state.
struct utf8_plain_writer {
    static constexpr size_t ascii_unit = 1;
    static constexpr bool ascii_big = false;
    static constexpr size_t max_bmp_len = 3;
    static constexpr size_t put_slack = 0;
    static bool ready(const iconv_state *) { return true; }
    static size_t put_bmp(unsigned char *out, uint32_t v) {
        utf8_put(out, v);
        return utf8_len(v);
    }
};

// For a bulk run towards another encoding (see bulk/to_cp949_run.h): ASCII
// and the three-byte forms (the whole Basic Multilingual Plane from U+0800,
// which holds nearly every character of Korean text), read from one word
// load without a branch on their length: in text that alternates ASCII with
// Hangul such a branch would be mispredicted at every switch.  Everything
// else, two-byte forms included, is 0 here and goes the careful way
// (read_two); anything the reader rejects or waits on is left to its own
// step, so the maximal-subpart rule stays its alone.  An encoded surrogate
// passes as its value, which has no code in any target this serves.
struct utf8_plain_reader {
    static constexpr size_t unit = 1;
    static constexpr bool big = false;
    static constexpr size_t lookahead = 4;
    static constexpr size_t max_len = 3;
    static constexpr bool utf8 = true; // a level with shuffles decodes blocks of it
    static bool ready(const iconv_state *) { return true; }

    // The character at p, four bytes readable there.
    static size_t read_fast(const unsigned char *p, uint32_t *v) {
        const uint32_t w = word(p);
        const uint32_t three = (w & 0x0Fu) << 12 | (w & 0x3F00u) >> 2 | (w & 0x3F0000u) >> 16;
        const bool is1 = (w & 0x80u) == 0;
        const bool is3 = (w & 0xC0C0F0u) == 0x8080E0u && three >= 0x800; // else overlong
        const uint32_t x = is3 ? three : w & 0x7Fu;
        const uint32_t ok = 0u - static_cast<uint32_t>(is1 | is3);
        *v = x & ok;
        return (1u + 2u * is3) & ok;
    }

    // A two-byte form at p, four bytes readable there (those after the end
    // of the input zero, which no continuation byte is), or 0.
    static size_t read_two(const unsigned char *p, uint32_t *v) {
        const uint32_t w = word(p);
        const uint32_t two = (w & 0x1Fu) << 6 | (w & 0x3F00u) >> 8;
        if ((w & 0xC0E0u) != 0x80C0u || two < 0x80) return 0; // C0 and C1: always overlong
        *v = two;
        return 2;
    }

  private:
    // The bytes as a little-endian word.
    static uint32_t word(const unsigned char *p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
        return w;
    }
};

#endif
