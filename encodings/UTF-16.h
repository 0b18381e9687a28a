/* UTF-16LE and UTF-16BE: one 2-byte unit per character of the Basic
 * Multilingual Plane, a surrogate pair for the others.  The byte order is
 * fixed by the name, so there is no byte-order mark either way: a leading
 * FEFF is read, and written, as the character U+FEFF.  The inc is the scalar
 * value. */
#ifndef UTF_16_H
#define UTF_16_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding_common.h"
#include "icv_module.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
/* The encodings as a module's source or target names them. */
ICV_MODULE_API extern const encoding_desc utf16le_desc;
ICV_MODULE_API extern const encoding_desc utf16be_desc;
}

inline constexpr size_t UTF16_UNIT = 2;
inline constexpr uint32_t UTF16_SUPPLEMENTARY_FIRST = 0x10000;

// The length of a scalar value's form: one unit, or a surrogate pair.
constexpr size_t utf16_len(uint32_t v) {
    return v < UTF16_SUPPLEMENTARY_FIRST ? UTF16_UNIT : 2 * UTF16_UNIT;
}

// Stores one unit in the given byte order, as one 2-byte store.
inline void utf16_put_unit(unsigned char *p, uint32_t u, bool big) {
    auto unit = static_cast<uint16_t>(u);
    if (big == (std::endian::native == std::endian::little)) unit = __builtin_bswap16(unit);
    std::memcpy(p, &unit, sizeof unit);
}

// Stores the form of a scalar value, utf16_len(v) bytes.
inline void utf16_put(unsigned char *out, uint32_t v, bool big) {
    if (v < UTF16_SUPPLEMENTARY_FIRST) {
        utf16_put_unit(out, v, big);
        return;
    }
    v -= UTF16_SUPPLEMENTARY_FIRST;
    utf16_put_unit(out, SURROGATE_FIRST + (v >> 10), big);
    utf16_put_unit(out + UTF16_UNIT, LOW_SURROGATE_FIRST + (v & 0x3FFu), big);
}

int read_utf16le_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int read_utf16be_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int output_utf16le_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int output_utf16be_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

// The two descriptors differ only in their reader and writer; as constant
// expressions, so that a loop bound to one at compile time calls the slots
// directly.
constexpr encoding_desc utf16_desc_with(read_char_fn reader, output_char_fn writer) {
    return ascii_based_desc({
        .init_udata = nullptr, // the byte order is fixed, nothing per handle
        .read_char = reader,
        .output_char = writer,
        .inc_to_ucs4 = identity_inc_to_ucs4,
        .ucs4_to_inc = unicode_scalar_to_inc,
    });
}

inline constexpr encoding_desc utf16le_desc_static =
    utf16_desc_with(read_utf16le_char, output_utf16le_char);
inline constexpr encoding_desc utf16be_desc_static =
    utf16_desc_with(read_utf16be_char, output_utf16be_char);

// For a bulk run (see bulk/cp949_run.h): every scalar value is written as its
// form, with no state; below U+10000 that is one unit.
template <bool Big> struct utf16_plain_writer {
    static constexpr size_t ascii_unit = UTF16_UNIT;
    static constexpr bool ascii_big = Big;
    static constexpr size_t max_bmp_len = UTF16_UNIT;
    static constexpr size_t put_slack = 0;
    static bool ready(const iconv_state *) { return true; }
    static size_t put_bmp(unsigned char *out, uint32_t v) {
        utf16_put_unit(out, v, Big);
        return UTF16_UNIT;
    }
};

// For a bulk run towards another encoding (see bulk/to_cp949_run.h): every
// unit as its value.  Surrogates, paired or not, pass as themselves: they
// have no code in any target this serves, so the run leaves them to the
// reader's own step.
template <bool Big> struct utf16_plain_reader {
    static constexpr size_t unit = UTF16_UNIT;
    static constexpr bool big = Big;
    static constexpr size_t lookahead = UTF16_UNIT;
    static constexpr size_t max_len = UTF16_UNIT;
    static constexpr bool units_as_values = true; // a level with gathers takes blocks of them
    static bool ready(const iconv_state *) { return true; }
    static size_t read_fast(const unsigned char *p, uint32_t *v) {
        uint16_t u;
        std::memcpy(&u, p, sizeof u);
        if (Big == (std::endian::native == std::endian::little)) u = __builtin_bswap16(u);
        *v = u;
        return UTF16_UNIT;
    }
};

#endif
