/* MS-CP949 as a target: the code of a Unicode value, through an index that
 * the build derives from the decoding table (tools/derive_cp949_reverse.cpp),
 * and the descriptor of CP949 with that mapping in its ucs4_to_inc slot.  The
 * first module's own descriptor and tables are left as they are. */
#ifndef CP949_REVERSE_H
#define CP949_REVERSE_H

#include <cstddef>
#include <cstdint>

#include "MS-CP949.h"

// Every value that has a code is below U+10000, so one entry per value of
// the Basic Multilingual Plane (128 KiB) gives any code with one load; 0
// means none.  An entry holds the code's bytes in the order they are
// written, the first in its low eight bits and the second, if any, in its
// high eight (never 0 in a two-byte code): a bulk run stores it as it is and
// moves on by one byte or two.  The Hangul syllables, the bulk of Korean
// text, sit in it as one dense run in order.
inline constexpr size_t CP949_REVERSE_LEN = 0x10000;
extern const uint16_t cp949_reverse_index[CP949_REVERSE_LEN];

// The bytes of an entry (the code's length, 1 or 2, is 1 + (entry > 0xFF)).
constexpr uint32_t cp949_entry_of_code(uint32_t code) {
    return code < 0x100 ? code : (code & 0xFFu) << 8 | code >> 8;
}
constexpr uint32_t cp949_code_of_entry(uint32_t entry) {
    return entry < 0x100 ? entry : (entry & 0xFFu) << 8 | entry >> 8;
}

// The code (the character's bytes packed big-endian) of a Unicode value
// through a reverse index laid out as this one, and through MS-CP949's; 0
// when it has none.  U+0000 has none: the conversion loop writes a NUL
// itself.
inline uint32_t code_through(const uint16_t *index, uint32_t ucs4) {
    return ucs4 < CP949_REVERSE_LEN ? cp949_code_of_entry(index[ucs4]) : 0;
}
inline uint32_t cp949_code_of(uint32_t ucs4) {
    return code_through(cp949_reverse_index, ucs4);
}

// What a target's ucs4_to_inc slot does with a reverse index laid out as
// this one (each edition has its own): the code as the inc, or 0 for none.
// It takes exactly one value, like every other mapping of this system.
inline int inc_through(const uint16_t *index, uint32_t *inc, const uint32_t *ucs4) {
    const uint32_t code = code_through(index, *ucs4);
    if (code == 0) return 0;
    *inc = code;
    return sizeof(uint32_t);
}

int ucs4_to_cp949_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

extern "C" {
/* CP949 for modules that write it: the first module's descriptor with the
 * full reverse mapping. */
ICV_MODULE_API extern const encoding_desc cp949_target_desc;
}

constexpr encoding_desc cp949_with_reverse_mapping(encoding_desc d) {
    d.ucs4_to_inc = ucs4_to_cp949_target_inc;
    return d;
}
inline constexpr encoding_desc cp949_target_desc_static =
    cp949_with_reverse_mapping(cp949_desc_static);

#endif
