// The CP949 -> Unicode table: its order and place in the code page, the
// entries we know by heart, and a comparison with the C library's published
// charmap read at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#ifdef ICV_MODULE_FILE
#include <dlfcn.h>
#include <link.h>
#endif

#include "encodings/MS-CP949.h"
#include "encodings/cp949_utf8.h"
#include "support/c_iconv.h"
#include "support/cp949_oracle.h"

namespace {

using cp949_oracle::area;

const std::span<const cp949_mapping_entry> table{uhang_uni_tbl, UHANG_UNI_TBL_LEN};

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

const cp949_mapping_entry *find(uint32_t code) {
    auto it = std::lower_bound(table.begin(), table.end(), code,
                               [](const cp949_mapping_entry &e, uint32_t c) { return e.key < c; });
    return it != table.end() && it->key == code ? &*it : nullptr;
}

area area_of(uint32_t code) {
    return cp949_oracle::area_of(code >> 8, code & 0xFF);
}

std::vector<uint32_t> values_of(area a) {
    std::vector<uint32_t> out;
    for (const auto &e : table)
        if (area_of(e.key) == a) out.push_back(e.value);
    return out;
}

// The binary search of the exported table relies on this order.
TEST(Table, CodesStrictlyAscendingFromFirstToLast) {
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_LT(table[i - 1].key, table[i].key) << "at index " << i;
    EXPECT_EQ(table.front().key, 0x8141u);
    EXPECT_EQ(table.back().key, 0xFDFEu);
}

// Every code is a two-byte code that the reader accepts, in one of the
// table's four areas (never a user-defined row, which maps by arithmetic).
TEST(Table, CodesAreReadableCodesOfTheTableAreas) {
    for (const auto &e : table) {
        SCOPED_TRACE(hex(e.key));
        ASSERT_LE(e.key, 0xFFFFu);
        const unsigned lead = e.key >> 8, trail = e.key & 0xFF;
        EXPECT_TRUE(cp949_oracle::trail_fits(lead, trail));
        EXPECT_NE(area_of(e.key), area::none);
        EXPECT_NE(area_of(e.key), area::user_defined);
    }
}

TEST(Table, KnownEntries) {
    const struct {
        uint32_t code, value;
    } cases[] = {
        // Extension Hangul: first, and last before the 66 empty positions.
        {0x8141, 0xAC02},
        {0xC652, 0xD7A3},
        // Symbols that other tables of this code page map differently.
        {0xA1A4, 0x00B7},
        {0xA1A9, 0x00AD},
        {0xA1AA, 0x2015},
        {0xA1AD, 0x223C},
        {0xA2A6, 0xFF5E},
        {0xA3DC, 0xFFE6},
        {0xA3FE, 0xFFE3},
        {0xA2E5, 0x2121}, // last of row 0xA2
        // KS X 1001 Hangul: first and last.
        {0xB0A1, 0xAC00},
        {0xC8FE, 0xD79D},
        // Hanja, including the first and last compatibility ideographs.
        {0xCAA1, 0x4F3D},
        {0xCAA2, 0x4F73},
        {0xCBD0, 0xF900},
        {0xCBD1, 0x93A7},
        {0xCBD6, 0xF901},
        {0xCBE7, 0xF902},
        {0xD0A1, 0x9B3C},
        {0xE0A1, 0x80E5},
        {0xF0A1, 0x975C},
        {0xFCA9, 0xFA0B},
        {0xFDA1, 0x723B},
        {0xFDFE, 0x8A70},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.code));
        const auto *e = find(c.code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, c.value) << "got " << hex(e->value);
    }
}

TEST(Table, CodesWithoutEntry) {
    const struct {
        uint32_t first, last;
        const char *why;
    } cases[] = {
        {0xA2E6, 0xA2E7, "euro and registered sign, later additions we leave out"},
        {0xC653, 0xC65A, "empty tail of the extension positions"},
        {0xC661, 0xC67A, "empty tail of the extension positions"},
        {0xC681, 0xC6A0, "empty tail of the extension positions"},
        {0xA2E8, 0xA2FE, "end of symbol row 0xA2"},
        {0xA5AB, 0xA5AF, "gap in symbol row 0xA5"},
        {0xA5F9, 0xA5FE, "end of symbol row 0xA5"},
        {0xA6E5, 0xA6FE, "end of symbol row 0xA6"},
        {0xA7F0, 0xA7FE, "end of symbol row 0xA7"},
        {0xA8A5, 0xA8A5, "gap in symbol row 0xA8"},
        {0xA8A7, 0xA8A7, "gap in symbol row 0xA8"},
        {0xA8B0, 0xA8B0, "gap in symbol row 0xA8"},
        {0xAAF4, 0xAAFE, "end of symbol row 0xAA"},
        {0xABF7, 0xABFE, "end of symbol row 0xAB"},
        {0xACC2, 0xACD0, "gap in symbol row 0xAC"},
        {0xADA1, 0xADFE, "row 0xAD holds only extension Hangul"},
        {0xAEA1, 0xAEFE, "row 0xAE holds only extension Hangul"},
        {0xAFA1, 0xAFFE, "row 0xAF holds only extension Hangul"},
        {0xC9A1, 0xC9FE, "user-defined row"},
        {0xFEA1, 0xFEFE, "user-defined row"},
        {0x8041, 0x80FE, "lead byte 0x80"},
        {0xFF41, 0xFFFE, "lead byte 0xFF"},
        {0x8100, 0x8140, "trails below the letters"},
        {0x815B, 0x8160, "trails between the letters"},
        {0x817B, 0x8180, "trails after the letters"},
        {0xC741, 0xC7A0, "lead from 0xC7 takes no letter trails"},
        {0xC6FF, 0xC6FF, "trail 0xFF"},
    };
    for (const auto &c : cases)
        for (uint32_t code = c.first; code <= c.last; ++code)
            EXPECT_EQ(find(code), nullptr) << hex(code) << ": " << c.why;
}

TEST(Table, ValuesDistinctAndInRange) {
    std::vector<uint32_t> values;
    for (const auto &e : table) {
        SCOPED_TRACE(hex(e.key));
        EXPECT_GE(e.value, 0xA1u);
        EXPECT_LE(e.value, 0xFFE6u);
        EXPECT_NE(e.value, 0xFFFDu);
        EXPECT_FALSE(e.value >= 0xE000 && e.value <= 0xF8FF) << "private use " << hex(e.value);
        values.push_back(e.value);
    }
    std::sort(values.begin(), values.end());
    auto dup = std::adjacent_find(values.begin(), values.end());
    EXPECT_EQ(dup, values.end()) << "value " << hex(*dup) << " appears twice";
    EXPECT_EQ(values.front(), 0xA1u);
    EXPECT_EQ(values.back(), 0xFFE6u);
}

TEST(Table, AreaSizes) {
    const struct {
        area a;
        size_t entries;
    } cases[] = {
        {area::extension_hangul, 8822}, {area::symbols, 986},
        {area::ks_hangul, 2350},        {area::hanja, 4888},
        {area::user_defined, 0},        {area::none, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values_of(c.a).size(), c.entries) << cp949_oracle::name_of(c.a);
}

// Both Hangul areas list their syllables in Unicode order, and between them
// they hold each of the 11,172 syllables exactly once.
TEST(Table, HangulAreasFollowTheOrderingRule) {
    std::set<uint32_t> seen;
    for (area a : {area::extension_hangul, area::ks_hangul}) {
        const auto values = values_of(a);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) &&
                    std::adjacent_find(values.begin(), values.end()) == values.end())
            << cp949_oracle::name_of(a) << " not strictly ascending";
        for (uint32_t v : values) {
            EXPECT_TRUE(v >= 0xAC00 && v <= 0xD7A3) << hex(v);
            seen.insert(v);
        }
    }
    EXPECT_EQ(seen.size(), 11172u);
    for (area a : {area::symbols, area::hanja})
        for (uint32_t v : values_of(a))
            EXPECT_FALSE(v >= 0xAC00 && v <= 0xD7A3) << hex(v);
}

TEST(Table, HanjaValues) {
    std::vector<uint32_t> compat;
    size_t unified = 0;
    for (uint32_t v : values_of(area::hanja)) {
        if (v >= 0xF900 && v <= 0xFAFF)
            compat.push_back(v);
        else if (v >= 0x4E00 && v <= 0x9F9C)
            ++unified;
        else
            ADD_FAILURE() << "hanja value " << hex(v);
    }
    EXPECT_EQ(unified, 4620u);
    // In code order the compatibility ideographs run U+F900.. without a gap.
    ASSERT_EQ(compat.size(), 268u);
    for (size_t i = 0; i < compat.size(); ++i)
        EXPECT_EQ(compat[i], 0xF900 + i) << "index " << i;
}

// What goes wrong first in a layout of many entries, formatted only then.
struct first_difference {
    size_t count = 0;
    std::string where;
    void note(bool same, const char *layout, uint32_t at, uint32_t have, uint32_t want) {
        if (same || count++ != 0) return;
        where = std::string(layout) + " at " + hex(at) + ": " + hex(have) + ", want " + hex(want);
    }
};

// The layouts that the build derives from the exported table, against the
// oracle, which knows the code page from its published structure and the C
// library's charmap: the character index holds the character that two bytes
// make (the first byte itself below 0x80) and 0 where they make none, and
// the UTF-8 forms each character's bytes as the C library writes
// them, with their count, and 0 where there is none (NUL among them).
TEST(Table, DerivedLayoutsAreTheOraclesCharacters) {
    SKIP_WITHOUT_CHARMAP();
    first_difference diff;
    std::u32string values; // the characters in the order of the UTF-8 forms
    std::vector<uint32_t> form_at;
    for (uint32_t first = 0; first <= 0xFF; ++first) {
        for (uint32_t second = 0; second <= 0xFF; ++second) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(first),
                                            static_cast<unsigned char>(second)};
            const auto c = cp949_oracle::next(bytes, 2);
            const bool pair = first >= 0x80 && c.kind == c.character;
            const uint32_t want = first < 0x80 ? first : pair ? c.value : 0;
            const uint32_t code = first << 8 | second;
            diff.note(cp949_char_index[second][first] == want, "char index", code,
                      cp949_char_index[second][first], want);
            diff.note(cp949_char_value(first, second) == (first < 0x80 ? 0 : want),
                      "cp949_char_value", code, cp949_char_value(first, second), want);
            if (first < 0x80) continue;
            const uint32_t i = (first & 0x7F) << 8 | second;
            if (want == 0)
                diff.note(cp949_utf8_form[i] == 0, "UTF-8 form", code, cp949_utf8_form[i], 0);
            if (want != 0) {
                values.push_back(want);
                form_at.push_back(i);
            }
        }
    }
    diff.note(cp949_utf8_form[CP949_UTF8_ASCII_BASE] == 0, "UTF-8 form", 0,
              cp949_utf8_form[CP949_UTF8_ASCII_BASE], 0);
    for (uint32_t b = 1; b < 0x80; ++b) {
        values.push_back(b);
        form_at.push_back(static_cast<uint32_t>(CP949_UTF8_ASCII_BASE) + b);
    }
    EXPECT_EQ(values.size(), UHANG_UNI_TBL_LEN + cp949_oracle::kUserCodes + 0x7F);

    const std::string utf32(reinterpret_cast<const char *>(values.data()), 4 * values.size());
    const auto utf8 = peer_convert("UTF-8", "UTF-32LE", utf32);
    ASSERT_TRUE(utf8.has_value());
    size_t at = 0;
    for (size_t k = 0; k < values.size() && at < utf8->size(); ++k) {
        const auto lead = static_cast<unsigned char>((*utf8)[at]);
        const uint32_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t want = len << 24;
        for (uint32_t j = 0; j < len && at + j < utf8->size(); ++j)
            want |= uint32_t{static_cast<unsigned char>((*utf8)[at + j])} << (8 * j);
        at += len;
        diff.note(cp949_utf8_form[form_at[k]] == want, "UTF-8 form", values[k],
                  cp949_utf8_form[form_at[k]], want);
    }
    EXPECT_EQ(at, utf8->size());
    EXPECT_EQ(diff.count, 0u) << diff.where;
}

#ifdef ICV_MODULE_FILE
// The tables are part of the module's dynamic interface: they must be
// exported with their full size, the forward one with the bytes of the one
// here (checked above and against the charmap), the reverse one as a single
// all-zero entry.
TEST(Table, ExportedFromModule) {
    void *mod = dlopen(ICV_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(mod, nullptr) << dlerror();
    static const unsigned char kZeroEntry[8] = {};
    const struct {
        const char *name;
        const void *want;
        size_t bytes;
    } cases[] = {
        {"uhang_uni_tbl", uhang_uni_tbl, 17046 * 8},
        {"uni_uhang_tbl", kZeroEntry, sizeof kZeroEntry},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *sym = dlsym(mod, c.name);
        ASSERT_NE(sym, nullptr);
        Dl_info info;
        void *extra = nullptr;
        ASSERT_NE(dladdr1(sym, &info, &extra, RTLD_DL_SYMENT), 0);
        const auto *elf_sym = static_cast<const ElfW(Sym) *>(extra);
        ASSERT_NE(elf_sym, nullptr);
        EXPECT_EQ(elf_sym->st_size, c.bytes);
        EXPECT_EQ(std::memcmp(sym, c.want, c.bytes), 0);
    }
    dlclose(mod);
}
#endif

TEST(Table, AgreesWithPublishedCharmap) {
    SKIP_WITHOUT_CHARMAP();
    const auto &charmap = cp949_oracle::published().pairs;
    for (const auto &e : table) {
        auto it = charmap.find(e.key);
        if (it == charmap.end())
            ADD_FAILURE() << hex(e.key) << " is not in the charmap";
        else
            EXPECT_EQ(e.value, it->second) << hex(e.key);
    }
    // Whatever the charmap has beyond our table must be a known omission.
    for (const auto &[code, ucs] : charmap) {
        if (find(code) != nullptr) continue;
        EXPECT_TRUE(cp949_oracle::left_out(code) || area_of(code) == area::user_defined)
            << hex(code) << " -> " << hex(ucs) << " missing from our table";
    }
}

} // namespace
