/* MS-CP949: ASCII plus the two-byte Unified Hangul Code.  The inc of a
 * character is its bytes packed big-endian (B0 A1 is 0xB0A1). */
#ifndef MS_CP949_H
#define MS_CP949_H

#include <cstddef>
#include <cstdint>

#include "../generic_iconv/generic_iconv.h"
#include "encoding_common.h"

extern "C" {
/* One pair of a mapping table: `key` is what the table is sorted by. */
typedef struct cp949_mapping_entry {
    uint32_t key;
    uint32_t value;
} cp949_mapping_entry;

/* CP949 code -> Unicode, strictly ascending by code. */
ICV_EXPORT extern const cp949_mapping_entry uhang_uni_tbl[];
/* Unicode -> CP949 code; holds only an all-zero entry. */
ICV_EXPORT extern const cp949_mapping_entry uni_uhang_tbl[];
}

static_assert(sizeof(cp949_mapping_entry) == 8);

inline constexpr size_t UHANG_UNI_TBL_LEN = 17046;
inline constexpr size_t UNI_UHANG_TBL_LEN = 1;

// The user-defined rows 0xC9 and 0xFE map by arithmetic into this window.
inline constexpr uint32_t CP949_UDA_BASE = 0xF700;

int read_cp949_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_cp949_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int cp949_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

namespace {
// The descriptor as a constant expression, so that a conversion loop bound to
// it at compile time calls the slots directly.
[[maybe_unused]] constexpr encoding_desc cp949_desc_static = {
    GENERIC_UCS4_NON_ID_CHARS,
    sizeof GENERIC_UCS4_NON_ID_CHARS,
    GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    ascii_hex_to_int,
    nullptr, // init_udata: no shift states, no per-handle data
    nullptr, // save_state
    nullptr, // restore_state
    read_cp949_char,
    nullptr, // read_wchar
    output_cp949_char,
    nullptr, // output_wchar
    nullptr, // output_reset
    cp949_inc_to_ucs4,
    ucs4_to_cp949_inc,
};
} // namespace

#endif
