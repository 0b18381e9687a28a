// The CP949 -> Unicode table: its layout, the entries we know by heart, and a
// comparison with the C library's published charmap read at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef ICV_MODULE_FILE
#include <dlfcn.h>
#include <link.h>
#endif

#include "encodings/MS-CP949.h"

namespace {

const std::span<const cp949_mapping_entry> table{uhang_uni_tbl, UHANG_UNI_TBL_LEN};

constexpr const char *kCharmapPath = "/usr/share/i18n/charmaps/CP949.gz";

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

struct TrailRange {
    uint32_t first, last;
};

bool in_ranges(uint32_t v, std::initializer_list<TrailRange> ranges) {
    for (const auto &r : ranges)
        if (v >= r.first && v <= r.last) return true;
    return false;
}

enum class Area { Extension, Symbols, KsHangul, Hanja, None };

// Which of the four areas a code would belong to, from its position alone.
Area area_of(uint32_t code) {
    const uint32_t lead = code >> 8, trail = code & 0xFF;
    if (lead >= 0x81 && lead <= 0xC6 && (lead <= 0xA0 || trail < 0xA1)) return Area::Extension;
    if (trail < 0xA1) return Area::None;
    if (lead >= 0xA1 && lead <= 0xAC) return Area::Symbols;
    if (lead >= 0xB0 && lead <= 0xC8) return Area::KsHangul;
    if (lead >= 0xCA && lead <= 0xFD) return Area::Hanja;
    return Area::None;
}

std::vector<uint32_t> values_of(Area area) {
    std::vector<uint32_t> out;
    for (const auto &e : table)
        if (area_of(e.key) == area) out.push_back(e.value);
    return out;
}

TEST(Table, LengthAndBounds) {
    EXPECT_EQ(UHANG_UNI_TBL_LEN, 17046u);
    EXPECT_EQ(UNI_UHANG_TBL_LEN, 1u);
    EXPECT_EQ(table.front().key, 0x8141u);
    EXPECT_EQ(table.back().key, 0xFDFEu);
}

TEST(Table, CodesStrictlyAscending) {
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_LT(table[i - 1].key, table[i].key) << "at index " << i;
}

// Every code is a two-byte code that the reader accepts: the byte classes
// are spelled out here range by range, not with the reader's bit trick.
TEST(Table, CodesFitReaderByteClasses) {
    for (const auto &e : table) {
        const uint32_t lead = e.key >> 8, trail = e.key & 0xFF;
        SCOPED_TRACE(hex(e.key));
        ASSERT_LE(e.key, 0xFFFFu);
        ASSERT_GE(lead, 0x80u);
        if (lead <= 0xC6)
            EXPECT_TRUE(in_ranges(trail, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}));
        else
            EXPECT_TRUE(in_ranges(trail, {{0xA1, 0xFE}}));
    }
}

struct LeadLayout {
    uint32_t first_lead, last_lead;
    size_t entries;
    std::initializer_list<TrailRange> trails;
};

constexpr TrailRange kLower{0x41, 0x5A}, kUpper{0x61, 0x7A};

// Which trails each lead byte holds; every lead byte from 0x80 to 0xFF is
// listed, so a stray code anywhere shows up.
const LeadLayout kLayout[] = {
    {0x80, 0x80, 0, {}},
    {0x81, 0xA0, 178, {kLower, kUpper, {0x81, 0xFE}}},
    {0xA1, 0xA1, 178, {kLower, kUpper, {0x81, 0xFE}}},
    {0xA2, 0xA2, 153, {kLower, kUpper, {0x81, 0xE5}}},
    {0xA3, 0xA4, 178, {kLower, kUpper, {0x81, 0xFE}}},
    {0xA5, 0xA5, 152, {kLower, kUpper, {0x81, 0xAA}, {0xB0, 0xB9}, {0xC1, 0xD8}, {0xE1, 0xF8}}},
    {0xA6, 0xA6, 152, {kLower, kUpper, {0x81, 0xE4}}},
    {0xA7, 0xA7, 163, {kLower, kUpper, {0x81, 0xEF}}},
    {0xA8, 0xA8, 175, {kLower, kUpper, {0x81, 0xA4}, {0xA6, 0xA6}, {0xA8, 0xAF}, {0xB1, 0xFE}}},
    {0xA9, 0xA9, 178, {kLower, kUpper, {0x81, 0xFE}}},
    {0xAA, 0xAA, 167, {kLower, kUpper, {0x81, 0xF3}}},
    {0xAB, 0xAB, 170, {kLower, kUpper, {0x81, 0xF6}}},
    {0xAC, 0xAC, 150, {kLower, kUpper, {0x81, 0xC1}, {0xD1, 0xF1}}},
    {0xAD, 0xAF, 84, {kLower, kUpper, {0x81, 0xA0}}},
    {0xB0, 0xC5, 178, {kLower, kUpper, {0x81, 0xFE}}},
    {0xC6, 0xC6, 112, {{0x41, 0x52}, {0xA1, 0xFE}}},
    {0xC7, 0xC8, 94, {{0xA1, 0xFE}}},
    {0xC9, 0xC9, 0, {}}, // user-defined row, mapped by arithmetic
    {0xCA, 0xFD, 94, {{0xA1, 0xFE}}},
    {0xFE, 0xFE, 0, {}}, // user-defined row, mapped by arithmetic
    {0xFF, 0xFF, 0, {}},
};

TEST(Table, TrailsPresentPerLeadByte) {
    std::map<uint32_t, std::vector<uint32_t>> by_lead;
    for (const auto &e : table)
        by_lead[e.key >> 8].push_back(e.key & 0xFF);

    uint32_t next_lead = 0x80;
    size_t total = 0;
    for (const auto &row : kLayout) {
        ASSERT_EQ(row.first_lead, next_lead) << "layout cases must cover every lead byte";
        next_lead = row.last_lead + 1;
        std::vector<uint32_t> want;
        for (const auto &r : row.trails)
            for (uint32_t t = r.first; t <= r.last; ++t)
                want.push_back(t);
        ASSERT_EQ(want.size(), row.entries) << "layout case " << hex(row.first_lead);
        for (uint32_t lead = row.first_lead; lead <= row.last_lead; ++lead) {
            SCOPED_TRACE("lead " + hex(lead));
            EXPECT_EQ(by_lead[lead], want);
            total += row.entries;
        }
    }
    EXPECT_EQ(next_lead, 0x100u);
    EXPECT_EQ(total, UHANG_UNI_TBL_LEN);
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
        Area area;
        size_t entries;
    } cases[] = {
        {Area::Extension, 8822}, {Area::Symbols, 986}, {Area::KsHangul, 2350},
        {Area::Hanja, 4888},     {Area::None, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values_of(c.area).size(), c.entries) << "area " << static_cast<int>(c.area);
}

// Both Hangul areas list their syllables in Unicode order, and between them
// they hold each of the 11,172 syllables exactly once.
TEST(Table, HangulAreasFollowTheOrderingRule) {
    std::set<uint32_t> seen;
    for (Area area : {Area::Extension, Area::KsHangul}) {
        const auto values = values_of(area);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) &&
                    std::adjacent_find(values.begin(), values.end()) == values.end())
            << "area " << static_cast<int>(area) << " not strictly ascending";
        for (uint32_t v : values) {
            EXPECT_TRUE(v >= 0xAC00 && v <= 0xD7A3) << hex(v);
            seen.insert(v);
        }
    }
    EXPECT_EQ(seen.size(), 11172u);
    for (Area area : {Area::Symbols, Area::Hanja})
        for (uint32_t v : values_of(area))
            EXPECT_FALSE(v >= 0xAC00 && v <= 0xD7A3) << hex(v);
}

TEST(Table, HanjaValues) {
    std::vector<uint32_t> compat;
    size_t unified = 0;
    for (uint32_t v : values_of(Area::Hanja)) {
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

TEST(Table, ReverseTableHoldsOneZeroEntry) {
    EXPECT_EQ(uni_uhang_tbl[0].key, 0u);
    EXPECT_EQ(uni_uhang_tbl[0].value, 0u);
}

#ifdef ICV_MODULE_FILE
// The tables are part of the module's dynamic interface: they must be
// exported with their full size and hold the same bytes as the ones here.
TEST(Table, ExportedFromModule) {
    void *mod = dlopen(ICV_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(mod, nullptr) << dlerror();
    const struct {
        const char *name;
        const void *ours;
        size_t bytes;
    } cases[] = {
        {"uhang_uni_tbl", uhang_uni_tbl, 17046 * 8},
        {"uni_uhang_tbl", uni_uhang_tbl, 8},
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
        EXPECT_EQ(std::memcmp(sym, c.ours, c.bytes), 0);
    }
    dlclose(mod);
}
#endif

// The charmap is read with our own parser, independent of the generator's.
std::map<uint32_t, uint32_t> read_two_byte_charmap(const char *path, std::string &error) {
    std::map<uint32_t, uint32_t> map;
    const std::string cmd = std::string("gzip -dc '") + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        error = "cannot run gzip";
        return map;
    }
    char line[512];
    bool in_charmap = false;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        if (std::strncmp(line, "CHARMAP", 7) == 0) in_charmap = true;
        if (std::strncmp(line, "END CHARMAP", 11) == 0) in_charmap = false;
        if (!in_charmap || line[0] != '<') continue;
        unsigned ucs = 0, b1 = 0, b2 = 0;
        int end = 0;
        if (std::sscanf(line, "<U%x> /x%2x/x%2x%n", &ucs, &b1, &b2, &end) != 3) continue;
        if (line[end] == '/') {
            error = std::string("code longer than two bytes: ") + line;
            break;
        }
        map[b1 << 8 | b2] = ucs;
    }
    const int status = pclose(p);
    if (error.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        error = "gzip -dc failed on " + std::string(path);
    return map;
}

TEST(Table, AgreesWithPublishedCharmap) {
    if (access(kCharmapPath, R_OK) != 0) GTEST_SKIP() << kCharmapPath << " is not installed";
    std::string error;
    const auto charmap = read_two_byte_charmap(kCharmapPath, error);
    ASSERT_TRUE(error.empty()) << error;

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
        const uint32_t lead = code >> 8;
        const bool user_defined = lead == 0xC9 || lead == 0xFE;
        EXPECT_TRUE(code == 0xA2E6 || code == 0xA2E7 || user_defined)
            << hex(code) << " -> " << hex(ucs) << " missing from our table";
    }
}

} // namespace
