/* UTF-16LE and UTF-16BE: one 2-byte unit per character of the Basic
 * Multilingual Plane, a surrogate pair for the others.  The byte order is
 * fixed by the name, so there is no byte-order mark either way: a leading
 * FEFF is read, and written, as the character U+FEFF.  The inc is the scalar
 * value. */
#ifndef UTF_16_H
#define UTF_16_H

#include <cstddef>
#include <cstdint>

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

inline void utf16_put_unit(unsigned char *p, uint32_t u, bool big) {
    p[big ? 0 : 1] = static_cast<unsigned char>(u >> 8);
    p[big ? 1 : 0] = static_cast<unsigned char>(u);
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
    return {
        ASCII_QUESTION_MARK,
        sizeof ASCII_QUESTION_MARK,
        ASCII_NON_ID_PREFIX,
        sizeof ASCII_NON_ID_PREFIX,
        ASCII_ILLEGAL_PREFIX,
        sizeof ASCII_ILLEGAL_PREFIX,
        ascii_hex_to_int,
        nullptr, // init_udata: the byte order is fixed, nothing per handle
        nullptr, // save_state
        nullptr, // restore_state
        reader,
        nullptr, // read_wchar
        writer,
        nullptr, // output_wchar
        nullptr, // output_reset
        identity_inc_to_ucs4,
        unicode_scalar_to_inc,
    };
}

inline constexpr encoding_desc utf16le_desc_static =
    utf16_desc_with(read_utf16le_char, output_utf16le_char);
inline constexpr encoding_desc utf16be_desc_static =
    utf16_desc_with(read_utf16be_char, output_utf16be_char);

// For a bulk run: every scalar value is written as its form, with no state.
template <bool Big> struct utf16_plain_writer {
    static bool ready(const iconv_state *) { return true; }
    static size_t length(uint32_t v) { return utf16_len(v); }
    static void put(unsigned char *out, uint32_t v) { utf16_put(out, v, Big); }
};

#endif
