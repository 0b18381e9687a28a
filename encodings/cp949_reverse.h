/* MS-CP949 as a target: the code of a Unicode value, through an index that
 * the table generator derives from the same data as the decoding table, and
 * the descriptor of CP949 with that mapping in its ucs4_to_inc slot.  The
 * first module's own descriptor and tables are left as they are. */
#ifndef CP949_REVERSE_H
#define CP949_REVERSE_H

#include <cstddef>
#include <cstdint>

#include "MS-CP949.h"

// Every value that has a code is below U+10000.  Its high byte picks one of
// the blocks (block 0 is all zero and stands for every page without a
// character), its low byte the code within the block; a code of 0 means none.
inline constexpr size_t CP949_REVERSE_PAGES = 0x100;
inline constexpr size_t CP949_REVERSE_BLOCK_LEN = 0x100;
extern const uint8_t cp949_reverse_page[CP949_REVERSE_PAGES];
extern const uint16_t cp949_reverse_block[][CP949_REVERSE_BLOCK_LEN];

// The CP949 code (the character's bytes packed big-endian) of a Unicode
// value, or 0 when it has none.  U+0000 has none: the conversion loop writes
// a NUL itself.
inline uint32_t cp949_code_of(uint32_t ucs4) {
    if (ucs4 >= CP949_REVERSE_PAGES * CP949_REVERSE_BLOCK_LEN) return 0;
    return cp949_reverse_block[cp949_reverse_page[ucs4 / CP949_REVERSE_BLOCK_LEN]]
                              [ucs4 % CP949_REVERSE_BLOCK_LEN];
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
