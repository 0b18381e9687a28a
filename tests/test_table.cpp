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
#include "encodings/UTF-8.h"
#include "encodings/cp949_utf8.h"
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

// The conversion path's indexes of characters against the exported table,
// the one source of the mapping: every lead byte from 0x80 up with every
// byte after it holds the table's value or the user-defined row's where the
// trail fits under that lead, and 0 everywhere else; an ASCII byte holds
// itself whatever follows.
TEST(Table, CharIndexHoldsExactlyTheReadersCharacters) {
    size_t characters = 0;
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead) {
        for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
            const uint32_t code = lead << 8 | trail;
            uint32_t want = 0;
            if (lead != 0x80 && lead != 0xFF && cp949_oracle::trail_fits(lead, trail)) {
                if (const auto user = cp949_oracle::user_value(lead, trail))
                    want = *user;
                else if (const cp949_mapping_entry *e = find(code))
                    want = e->value;
            }
            characters += want != 0;
            ASSERT_EQ(cp949_char_index[trail][lead], want) << hex(code);
            ASSERT_EQ(cp949_pair_index[lead - CP949_PAIR_FIRST_LEAD][trail], want) << hex(code);
            ASSERT_EQ(cp949_char_value(lead, trail), want) << hex(code);
        }
    }
    EXPECT_EQ(characters, UHANG_UNI_TBL_LEN + cp949_oracle::kUserCodes);
    // Below 0x80 no byte leads a pair, whatever follows: the index gives the
    // byte itself (NUL nothing), and the reader's test no pair.
    for (uint32_t first = 0; first < 0x80; ++first) {
        for (uint32_t second = 0; second <= 0xFF; ++second) {
            ASSERT_EQ(cp949_char_index[second][first], first) << hex(first << 8 | second);
            ASSERT_EQ(cp949_char_value(first, second), 0u) << hex(first << 8 | second);
        }
    }
}

// The UTF-8 forms, made by the generator with a codec of its own, against
// the character index (checked above) written by this system's UTF-8
// encoder: the same bytes and length for every character, 0 where there is
// none, and NUL, which ends a run, without a form.
TEST(Table, Utf8FormsAreTheCharactersWrittenAsUtf8) {
    auto expect_form = [](uint32_t entry, uint32_t value, uint32_t where) {
        if (value == 0) {
            ASSERT_EQ(entry, 0u) << hex(where);
            return;
        }
        unsigned char want[4] = {};
        utf8_put(want, value);
        const uint32_t len = entry >> 24;
        ASSERT_EQ(len, utf8_len(value)) << hex(where);
        for (uint32_t k = 0; k < 3; ++k)
            ASSERT_EQ((entry >> (8 * k)) & 0xFFu, k < len ? want[k] : 0u) << hex(where);
    };
    for (uint32_t i = 0; i < CP949_UTF8_ASCII_BASE; ++i)
        expect_form(cp949_utf8_form[i], cp949_char_value(0x80 | i >> 8, i & 0xFFu), 0x8000 | i);
    for (uint32_t b = 0; b < 0x80; ++b)
        expect_form(cp949_utf8_form[CP949_UTF8_ASCII_BASE + b], b, b);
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
