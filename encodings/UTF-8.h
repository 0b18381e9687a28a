/* UTF-8: one to four bytes per scalar value, no byte-order mark either way.
 * The reader accepts only well-formed sequences; the inc is the scalar
 * value. */
#ifndef UTF_8_H
#define UTF_8_H

#include <cstddef>
#include <cstdint>

#include "icv_module.h"
#include "encoding_common.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
ICV_MODULE_API extern const encoding_desc utf8_desc;
}

int read_utf8_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_utf8_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

namespace {
[[maybe_unused]] constexpr encoding_desc utf8_desc_static = {
    ASCII_QUESTION_MARK,
    sizeof ASCII_QUESTION_MARK,
    ASCII_NON_ID_PREFIX,
    sizeof ASCII_NON_ID_PREFIX,
    ASCII_ILLEGAL_PREFIX,
    sizeof ASCII_ILLEGAL_PREFIX,
    ascii_hex_to_int,
    nullptr, // init_udata: stateless, and a mark in the input is a character
    nullptr, // save_state
    nullptr, // restore_state
    read_utf8_char,
    nullptr, // read_wchar
    output_utf8_char,
    nullptr, // output_wchar
    nullptr, // output_reset
    identity_inc_to_ucs4,
    unicode_scalar_to_inc,
};
} // namespace

#endif
