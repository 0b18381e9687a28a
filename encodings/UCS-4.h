/* UCS-4: one 4-byte unit per character; the inc is the code point.  The
 * byte order lives in a small per-handle record, decided on first use. */
#ifndef UCS_4_H
#define UCS_4_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../generic_iconv/generic_iconv.h"
#include "encoding_common.h"
#include "ucs_common.h"

// The byte-order record: three 4-bit fields in its first 32-bit word, from
// the least significant bit.  The block is 8 bytes; the rest is unused.
inline constexpr uint32_t UCS4_ASSIGNED = 0x00F;
inline constexpr uint32_t UCS4_LITTLE_ENDIAN = 0x0F0;
inline constexpr uint32_t UCS4_BOM_WRITTEN = 0xF00;
inline constexpr size_t UNICODE_UDATA_SIZE = 8;

// The record's word, as it is stored (in the machine's byte order).
inline uint32_t ucs4_record_word(const void *udata) {
    uint32_t w;
    std::memcpy(&w, udata, sizeof w);
    return w;
}

// Stores one unit in the given byte order.
inline void ucs4_put_unit(unsigned char *out, uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i)
        out[little ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// Whether the writer, given this record, writes each character as one
// little-endian unit with nothing before it: the order is decided, it is
// little-endian, and no byte-order mark is due.
inline bool ucs4_writes_plain_le(const void *udata) {
    uint32_t w = ucs4_record_word(udata);
    return (w & UCS4_ASSIGNED) && (w & UCS4_LITTLE_ENDIAN) && (w & UCS4_BOM_WRITTEN);
}

int init_unicode_udata(void **udata);
int read_ucs4_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_ucs4_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

namespace {
[[maybe_unused]] constexpr encoding_desc ucs4le_desc_static = {
    GENERIC_UCS4_NON_ID_CHARS,
    sizeof GENERIC_UCS4_NON_ID_CHARS,
    GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    ascii_hex_to_int,
    init_unicode_udata,
    nullptr, // save_state
    nullptr, // restore_state
    read_ucs4_char,
    nullptr, // read_wchar
    output_ucs4_char,
    nullptr, // output_wchar
    nullptr, // output_reset
    dummy_inc_to_ucs4,
    dummy_ucs4_to_inc,
};
} // namespace

#endif
