/* MS-CP949 to UTF-8 by form: each plain character's UTF-8 bytes looked up
 * whole, so that the bulk run (bulk/cp949_run.h) writes a character with one
 * load, one store and one add, whatever its length. */
#ifndef CP949_UTF8_H
#define CP949_UTF8_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MS-CP949.h"
#include "UTF-8.h"

// The forms of the pairs by their two bytes read big-endian, the first's top
// bit cleared (a row for every byte from 0x80 up, then one entry per byte
// after it), followed by one entry per ASCII byte.
// An entry holds the form's bytes, first byte lowest, and their count in the
// top byte; 0 where the bytes make no plain character (NUL among them).
// Derived from the table when the project is built (encodings/cp949_derive.cpp).
inline constexpr size_t CP949_UTF8_ASCII_BASE = 0x8000;
inline constexpr size_t CP949_UTF8_FORMS = CP949_UTF8_ASCII_BASE + 0x80;
extern const uint32_t cp949_utf8_form[CP949_UTF8_FORMS];

// Stores an entry's form as one 4-byte word (the byte after the form is left
// over, and the next form overwrites it); returns the form's length.
inline size_t cp949_utf8_put_form(unsigned char *out, uint32_t entry) {
    uint32_t word = entry;
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    std::memcpy(out, &word, sizeof word);
    return entry >> 24;
}

// The plain writer for the run from MS-CP949: the forms of the table where
// the run reads whole characters, utf8_plain_writer's elsewhere.
struct cp949_utf8_writer : utf8_plain_writer {
    static constexpr const uint32_t *forms = cp949_utf8_form;
    static constexpr size_t forms_ascii = CP949_UTF8_ASCII_BASE;
    static constexpr size_t put_slack = 1; // a form is stored as a whole word
    static size_t put_form(unsigned char *out, uint32_t entry) {
        return cp949_utf8_put_form(out, entry);
    }
};

// The writer the run from MS-CP949 stores a target's characters with: the
// target's plain writer, or for UTF-8 the one that reads the forms above.
template <class Writer> struct cp949_writer_of { using type = Writer; };
template <> struct cp949_writer_of<utf8_plain_writer> { using type = cp949_utf8_writer; };
template <class Writer> using cp949_writer = typename cp949_writer_of<Writer>::type;

#endif
