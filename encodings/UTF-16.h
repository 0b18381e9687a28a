/* UTF-16LE and UTF-16BE: one 2-byte unit per character of the Basic
 * Multilingual Plane, a surrogate pair for the others.  The byte order is
 * fixed by the name, so there is no byte-order mark either way: a leading
 * FEFF is read, and written, as the character U+FEFF.  The inc is the scalar
 * value. */
#ifndef UTF_16_H
#define UTF_16_H

#include <cstddef>
#include <cstdint>

#include "icv_module.h"
#include "encoding_common.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
ICV_MODULE_API extern const encoding_desc utf16le_desc;
ICV_MODULE_API extern const encoding_desc utf16be_desc;
}

int read_utf16le_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int read_utf16be_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int output_utf16le_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int output_utf16be_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

namespace {
// The two descriptors differ only in their reader and writer.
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

[[maybe_unused]] constexpr encoding_desc utf16le_desc_static =
    utf16_desc_with(read_utf16le_char, output_utf16le_char);
[[maybe_unused]] constexpr encoding_desc utf16be_desc_static =
    utf16_desc_with(read_utf16be_char, output_utf16be_char);
} // namespace

#endif
