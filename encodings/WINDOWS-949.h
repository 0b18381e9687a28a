/* WINDOWS-949: the code page as later Windows editions read it.  Its bytes
 * and its reader are MS-CP949's; it maps a few codes otherwise, and those
 * differences are stated here once (windows949_changes and the user-defined
 * rows' base), over MS-CP949's data.  The inc of a character is its bytes
 * packed big-endian, as in MS-CP949. */
#ifndef WINDOWS_949_H
#define WINDOWS_949_H

#include <cstddef>
#include <cstdint>

#include "MS-CP949.h"

extern "C" {
/* The encoding as a module's source names it. */
ICV_MODULE_API extern const encoding_desc windows949_desc;
}

// Codes the later editions added to the table: each has no character in
// MS-CP949 (so MS-CP949's bulk run already leaves it to the step).
struct windows949_change {
    uint16_t code;
    uint16_t value;
};
inline constexpr windows949_change windows949_changes[] = {
    {0xA2E6, 0x20AC}, // EURO SIGN
    {0xA2E7, 0x00AE}, // REGISTERED SIGN
};

// The user-defined rows, C9A1-C9FE and then FEA1-FEFE, are mapped in that
// order onto the Private Use Area from U+E000, as Windows maps them (where
// MS-CP949 starts at CP949_UDA_BASE).  A lead byte of these rows is the test
// by which a bulk run over MS-CP949's data leaves their characters to the
// step.
inline constexpr uint32_t WINDOWS949_UDA_BASE = 0xE000;
inline constexpr uint32_t WINDOWS949_UDA_ROW = 0xFE - 0xA1 + 1;
constexpr bool windows949_uda_lead(uint32_t lead) {
    return lead == 0xC9 || lead == 0xFE;
}

// The value of a code in a user-defined row, or 0 when its trail is outside
// the row.
constexpr uint32_t windows949_uda_value(uint32_t lead, uint32_t trail) {
    if (trail < 0xA1 || trail > 0xFE) return 0;
    return WINDOWS949_UDA_BASE + (lead == 0xC9 ? 0 : WINDOWS949_UDA_ROW) + (trail - 0xA1);
}

// The code of a value in the user-defined rows, or 0.
constexpr uint32_t windows949_uda_code(uint32_t value) {
    const uint32_t offset = value - WINDOWS949_UDA_BASE;
    if (offset >= 2 * WINDOWS949_UDA_ROW) return 0;
    return offset < WINDOWS949_UDA_ROW ? 0xC9A1 + offset : 0xFEA1 + (offset - WINDOWS949_UDA_ROW);
}

// The value WINDOWS-949 gives a two-byte code where it differs from
// MS-CP949, or 0 where it reads the code as MS-CP949 does.
constexpr uint32_t windows949_changed_value(uint32_t code) {
    if (windows949_uda_lead(code >> 8)) return windows949_uda_value(code >> 8, code & 0xFF);
    for (const windows949_change &c : windows949_changes)
        if (c.code == code) return c.value;
    return 0;
}

// The code WINDOWS-949 gives a value that it maps otherwise than MS-CP949
// does; 0 when it maps the value as MS-CP949 does.  `*none` is set when
// the value has no code in WINDOWS-949 although it has one in MS-CP949
// (MS-CP949's user-defined values).
constexpr uint32_t windows949_changed_code(uint32_t value, bool *none) {
    *none = value >= CP949_UDA_BASE && value - CP949_UDA_BASE < 2 * WINDOWS949_UDA_ROW;
    if (uint32_t code = windows949_uda_code(value); code != 0) return code;
    for (const windows949_change &c : windows949_changes)
        if (c.value == value) return c.code;
    return 0;
}

int windows949_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int ucs4_to_windows949_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

// The descriptor as a constant expression; windows949_desc is a copy.  It
// reads and writes bytes as MS-CP949 does.  Its ucs4_to_inc maps back only
// what needs no table (ASCII, the changed codes and the user-defined rows);
// the target descriptor (windows949_target.h) maps every character.
inline constexpr encoding_desc windows949_desc_static = ascii_based_desc({
    .init_udata = nullptr,
    .read_char = read_cp949_char,
    .output_char = output_cp949_char,
    .inc_to_ucs4 = windows949_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_windows949_inc,
});

#endif
