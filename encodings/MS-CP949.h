/* MS-CP949: ASCII plus the two-byte Unified Hangul Code.  The inc of a
 * character is its bytes packed big-endian (B0 A1 is 0xB0A1). */
#ifndef MS_CP949_H
#define MS_CP949_H

#include <cstddef>
#include <cstdint>

#include "encoding_common.h"
#include "icv_module.h"

extern "C" {
/* The encoding as a module's source (or target) names it. */
ICV_MODULE_API extern const encoding_desc cp949_desc;

/* One pair of a mapping table: `key` is what the table is sorted by. */
typedef struct cp949_mapping_entry {
    uint32_t key;
    uint32_t value;
} cp949_mapping_entry;

/* CP949 code -> Unicode, strictly ascending by code. */
ICV_MODULE_API extern const cp949_mapping_entry uhang_uni_tbl[];
/* Unicode -> CP949 code; holds only an all-zero entry, so no lookup is made
 * in it: only ASCII and the user-defined rows map back. */
ICV_MODULE_API extern const cp949_mapping_entry uni_uhang_tbl[];
}

static_assert(sizeof(cp949_mapping_entry) == 8);

inline constexpr size_t UHANG_UNI_TBL_LEN = 17046;
inline constexpr size_t UNI_UHANG_TBL_LEN = 1;

// The reader's byte classes.  A byte below 0x80 is a character by itself.
// Lead bytes are 0x81-0xFE; 0x80 and 0xFF begin no code and are illegal on
// their own, wherever they stand.  Trail bytes under lead bytes 0x81-0xC6
// are the letters A-Z and a-z (one test: clearing bit 0x20 folds the
// lower-case range onto the upper) and 0x81-0xFE; lead bytes from 0xC7
// accept only 0xA1-0xFE.  When a lead byte and the byte after it make no
// character (cp949_char_value), the illegal sequence is the lead byte alone
// if that byte is ASCII, which is then read as itself, and both bytes if it
// is 0x80 or above.
constexpr bool cp949_is_lead(unsigned byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

constexpr bool cp949_trail_ok(unsigned lead, unsigned trail) {
    if (lead >= 0xC7) return trail >= 0xA1 && trail <= 0xFE;
    unsigned folded = trail & ~0x20u;
    return (folded >= 0x41 && folded <= 0x5A) || (trail >= 0x81 && trail <= 0xFE);
}

// The user-defined rows, lead bytes 0xC9 and 0xFE, which no table holds:
// their trails 0xA1-0xFE, row 0xC9 first, map in turn onto the values from
// CP949_UDA_BASE.  cp949_uda_value gives the value for a lead 0xC9 or 0xFE,
// or 0 when the trail falls outside the window.  Unsigned on purpose: a trail
// below the row's base wraps round to a large offset and is rejected with
// the rest.
constexpr bool cp949_is_uda_lead(uint32_t lead) {
    return lead == 0xC9 || lead == 0xFE;
}
inline constexpr uint32_t CP949_UDA_BASE = 0xF700;
inline constexpr uint32_t CP949_UDA_ROW_C9_BASE = 0xA1;        // the trail at offset 0
inline constexpr uint32_t CP949_UDA_ROW_FE_BASE = 0xA1 - 0x5E; // row 0xC9's 94 trails come first
constexpr uint32_t cp949_uda_value(uint32_t lead, uint32_t trail) {
    uint32_t offset = lead == 0xC9 ? trail - CP949_UDA_ROW_C9_BASE : trail - CP949_UDA_ROW_FE_BASE;
    return offset > 0x1FF ? 0 : CP949_UDA_BASE + offset;
}
// The code (lead * 256 + trail) of a value of the rows, the inverse of
// cp949_uda_value over the trails the reader accepts; 0 for any other value.
constexpr uint32_t cp949_uda_code(uint32_t value) {
    const uint32_t offset = value - CP949_UDA_BASE;
    if (offset <= 0xFE - CP949_UDA_ROW_C9_BASE) return 0xC900 + offset + CP949_UDA_ROW_C9_BASE;
    if (offset <= 0xFE - CP949_UDA_ROW_FE_BASE) return 0xFE00 + offset + CP949_UDA_ROW_FE_BASE;
    return 0;
}

// The character that starts at a byte, indexed by the byte after it and
// that byte: the order of a little-endian 16-bit load of the two, so that
// the conversion path reads any character with one load and one lookup,
// whatever its kind.  An ASCII byte gives itself (NUL 0); a byte from 0x80
// up gives the character that it and the next byte make, the table's codes
// and the user-defined rows where the byte classes above admit the trail;
// 0 where they make none (no value is 0).  Derived from the table when the
// project is built (encodings/cp949_derive.cpp).
inline constexpr size_t CP949_CHAR_BYTES = 0x100;
extern const uint16_t cp949_char_index[CP949_CHAR_BYTES][CP949_CHAR_BYTES]; // [second][first]

// The Unicode value of the character that a byte from 0x80 up and the byte
// after it make, or 0 when they make none (or `lead` is below 0x80).  This is
// the one test of whether two bytes are a character: the reader needs it to
// tell whether an ASCII trail byte belongs to the lead byte before it, and the
// bulk path to tell whether a pair is plain.
inline uint32_t cp949_char_value(uint32_t lead, uint32_t trail) {
    return lead >= 0x80 && lead < CP949_CHAR_BYTES && trail < CP949_CHAR_BYTES
               ? cp949_char_index[trail][lead]
               : 0;
}

// The Unicode value of the code lead, trail as a mapping of incs sees it: the
// user-defined rows by arithmetic whatever the trail's class, everything else
// as the reader would read it; 0 for none.
inline uint32_t cp949_pair_value(uint32_t lead, uint32_t trail) {
    return cp949_is_uda_lead(lead) ? cp949_uda_value(lead, trail) : cp949_char_value(lead, trail);
}

int read_cp949_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_cp949_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int cp949_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int ucs4_to_cp949_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

// The descriptor as a constant expression, so that a conversion loop bound to
// it at compile time calls the slots directly; cp949_desc is a copy of it.
inline constexpr encoding_desc cp949_desc_static = ascii_based_desc({
    .init_udata = nullptr, // no shift states, no per-handle data
    .read_char = read_cp949_char,
    .output_char = output_cp949_char,
    .inc_to_ucs4 = cp949_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_cp949_inc,
});

#endif
