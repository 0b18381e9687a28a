// MS-CP949 (and its later edition, WINDOWS-949, and EUC-KR, the KS X 1001 part of that edition)
// as the tests know it, written from the code page's published structure and mapping and never
// from the code under test: the byte classes, the rows, the arithmetic of the user-defined rows,
// the C library's charmap, and the rule that cuts input into characters.
#ifndef ICV_TEST_CP949_ORACLE_H
#define ICV_TEST_CP949_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cp949_oracle {

struct byte_range {
    unsigned first, last;
    constexpr bool holds(unsigned b) const { return b >= first && b <= last; }
    constexpr unsigned size() const { return last - first + 1; }
};

inline constexpr byte_range kAscii{0x00, 0x7F};
// Trail bytes: the two letter ranges and the high half are the extension
// Hangul positions; KS X 1001 uses 94 trails per row.
inline constexpr byte_range kUpperCase{0x41, 0x5A}; // A-Z
inline constexpr byte_range kLowerCase{0x61, 0x7A}; // a-z
inline constexpr byte_range kHighTrails{0x81, 0xFE};
inline constexpr byte_range kKsTrails{0xA1, 0xFE};
// Lead bytes that also take letter trails (the extension Hangul rows).
inline constexpr byte_range kExtensionLeads{0x81, 0xC6};
// Of those, the ones that take every high trail; the rest take high trails
// only below the KS X 1001 positions.
inline constexpr byte_range kFullExtensionLeads{0x81, 0xA0};

// The rows of the code page a well-formed code belongs to.
enum class area { extension_hangul, symbols, ks_hangul, user_defined, hanja, none };
area area_of(unsigned lead, unsigned trail);
const char *name_of(area a);

// The editions of the code page: MS-CP949, the earlier table; WINDOWS-949,
// as later Windows editions read it (the euro and registered signs added,
// the user-defined rows where Windows puts them); and EUC-KR, WINDOWS-949
// less what the code page adds to KS X 1001: both bytes A1-FE, no extension
// Hangul, no user-defined rows.  Where EUC-KR's peers read a pair otherwise
// (A4D4, the C1 controls, A2E8), this model reads it as the module does; the
// peers' differences, the module's and this model's alike, are listed once,
// in test_windows949_peers.cpp.
enum class edition { ms_cp949, windows_949, euc_kr };
// The edition a codeset of the list is: WINDOWS-949, EUC-KR or MS-CP949.
edition edition_of(const std::string &codeset);

// Whether a byte begins a two-byte code in the edition (0x81-0xFE in the
// code page, A1-FE in EUC-KR).
bool lead_byte(unsigned b, edition e = edition::ms_cp949);
// Whether the reader takes `trail` as the second byte under `lead`.
bool trail_fits(unsigned lead, unsigned trail, edition e = edition::ms_cp949);

// The user-defined rows: 94 codes each under these lead bytes, mapped in
// row order onto the Private Use Area from U+F700 in MS-CP949 and from
// U+E000 in WINDOWS-949 (Windows' own table, as ICU ships it); EUC-KR has
// no character there.
inline constexpr unsigned kUserLeads[] = {0xC9, 0xFE};
inline constexpr uint32_t kUserFirstValue = 0xF700;
inline constexpr uint32_t kWindowsUserFirstValue = 0xE000;
inline constexpr size_t kUserCodes = 2 * kKsTrails.size();
constexpr uint32_t user_first_value(edition e) {
    return e == edition::windows_949 ? kWindowsUserFirstValue : kUserFirstValue;
}
std::optional<uint32_t> user_value(unsigned lead, unsigned trail, edition e = edition::ms_cp949);
// lead * 256 + trail
std::optional<uint32_t> user_code(uint32_t value, edition e = edition::ms_cp949);

// Codes the charmap maps that an edition leaves out (MS-CP949: the euro and
// the registered sign, later additions to the code page).
bool left_out(uint32_t code, edition e = edition::ms_cp949);

// The C library's published charmap (/usr/share/i18n/charmaps/CP949.gz),
// read once; `error` says why it could not be used.
struct charmap {
    std::map<uint32_t, uint32_t> single; // byte -> code point
    std::map<uint32_t, uint32_t> pairs;  // lead * 256 + trail -> code point
    std::string error;
};
const charmap &published();
// Skip reason for a test that needs the charmap, empty when it is usable.
std::string charmap_missing();

// The code an edition gives a value outside the user-defined rows and ASCII
// without the table's reverse: for WINDOWS-949 and EUC-KR the charmap's
// codes that MS-CP949 leaves out; nothing otherwise.
std::optional<uint32_t> added_code(uint32_t value, edition e);

// The code point of a two-byte code as this module maps it: the user rows by
// arithmetic, the rest from the charmap less what is left out.
std::optional<uint32_t> pair_value(unsigned lead, unsigned trail, edition e = edition::ms_cp949);

// What the reader makes of the input at `p` (`n` bytes, at least one).
struct next_char {
    enum kind_t {
        character,  // `value` is its code point
        unmapped,   // well-formed bytes without a code point: illegal input
        ill_formed, // bytes the reader rejects: illegal input
        cut_short,  // the input ends inside a character
    } kind;
    size_t length; // bytes it spans; 0 when cut short
    uint32_t value;
};
// The one place that decides how input is cut into characters and how many
// bytes an illegal sequence spans.
next_char next(const unsigned char *p, size_t n, edition e = edition::ms_cp949);

} // namespace cp949_oracle

// Skips the running GoogleTest test when the charmap cannot be read.
#define SKIP_WITHOUT_CHARMAP()                                                                     \
    do {                                                                                           \
        const std::string why_ = cp949_oracle::charmap_missing();                                  \
        if (!why_.empty()) GTEST_SKIP() << why_;                                                   \
    } while (0)

#endif
