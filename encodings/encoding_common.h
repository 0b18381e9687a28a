/* Pieces shared by the ASCII-based encodings. */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cstddef>
#include <cstdint>

#include "core/hex_form.h"
#include "core/icv_assert.h"
#include "icv_module.h"

// Packs up to four bytes big-endian: B0 A1 becomes 0xB0A1.
inline uint32_t mb_to_inc(const unsigned char *bytes, size_t len) {
    ICV_ASSERT(len <= 4);
    uint32_t inc = 0;
    for (size_t i = 0; i < len; ++i)
        inc = inc * 256 + bytes[i];
    return inc;
}

// Value of an ASCII hexadecimal digit given as an inc, or -1.
inline int ascii_hex_to_int(uint32_t inc) {
    if (inc >= 0x30 && inc <= 0x39) return static_cast<int>(inc - 0x30);
    if (inc >= 0x41 && inc <= 0x46) return static_cast<int>(inc - 0x41 + 10);
    if (inc >= 0x61 && inc <= 0x66) return static_cast<int>(inc - 0x61 + 10);
    return -1;
}

// In an ASCII-based encoding the inc of an ASCII character is its code, which
// is also its UCS-4 value; so the descriptors' strings serve both as UCS-4
// values and as incs.
inline constexpr uint32_t ASCII_QUESTION_MARK[] = {0x3F};
inline constexpr const uint32_t (&ASCII_NON_ID_PREFIX)[4] = icv::HEX_NON_ID_PREFIX;
inline constexpr const uint32_t (&ASCII_ILLEGAL_PREFIX)[4] = icv::HEX_ILLEGAL_PREFIX;

// The slots in which the encodings here differ.  Everything else is common
// to all of them: the ASCII replacement strings and digit test, no
// wide-character slots and no output reset.  Only an encoding whose record
// changes as characters are read or written (a byte-order mark) has save and
// restore hooks.
struct ascii_based_slots {
    init_udata_fn init_udata;
    read_char_fn read_char;
    output_char_fn output_char;
    inc_to_ucs4_fn inc_to_ucs4;
    ucs4_to_inc_fn ucs4_to_inc;
    udata_hook_fn save_state = nullptr;
    udata_hook_fn restore_state = nullptr;
};

constexpr encoding_desc ascii_based_desc(const ascii_based_slots &s) {
    return {
        ASCII_QUESTION_MARK,
        sizeof ASCII_QUESTION_MARK,
        ASCII_NON_ID_PREFIX,
        sizeof ASCII_NON_ID_PREFIX,
        ASCII_ILLEGAL_PREFIX,
        sizeof ASCII_ILLEGAL_PREFIX,
        ascii_hex_to_int,
        s.init_udata,
        s.save_state,
        s.restore_state,
        s.read_char,
        nullptr, // read_wchar
        s.output_char,
        nullptr, // output_wchar
        nullptr, // output_reset
        s.inc_to_ucs4,
        s.ucs4_to_inc,
    };
}

#endif
