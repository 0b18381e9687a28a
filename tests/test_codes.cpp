// Every two-byte code of MS-CP949, the 17,046 of the table and the 188 of
// the user-defined rows, and every pair of bytes around them that makes no
// character, through every module from MS-CP949: each against the CP949
// oracle (the published charmap and the user rows' arithmetic) and against
// Python's cp949 codec, with each target's forms written by the C library.
// Where this code page and Python's differ on purpose, a table says so; it
// is checked code by code, so that it cannot go stale.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cp949_oracle.h"
#include "support/module_list.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

// The grid the codes lie in: every code of the table and the user rows has a
// lead byte 0x81-0xFE and a trail byte 0x41-0xFE.
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE, kFirstTrail = 0x41, kLastTrail = 0xFE;
constexpr size_t kTableCodes = 17046, kUserCodes = 188;

uint32_t code_of(unsigned lead, unsigned trail) {
    return lead << 8 | trail;
}

template <class F> void for_each_code(F f) {
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead)
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail)
            f(lead, trail);
}

// What Python's cp949 codec makes of each code of the grid: the code point
// when the two bytes decode to one character.  Empty when python3 or its
// codec is missing.
const std::map<uint32_t, uint32_t> &python_values() {
    static const std::map<uint32_t, uint32_t> values = [] {
        std::map<uint32_t, uint32_t> v;
        char script[512];
        std::snprintf(script, sizeof script,
                      "for l in range(%u, %u):\n"
                      "    for t in range(%u, %u):\n"
                      "        try:\n"
                      "            s = bytes([l, t]).decode('cp949')\n"
                      "        except UnicodeDecodeError:\n"
                      "            s = ''\n"
                      "        if len(s) == 1: print('%%x %%x' %% (l * 256 + t, ord(s)))\n",
                      kFirstLead, kLastLead + 1, kFirstTrail, kLastTrail + 1);
        const auto lines = python_lines(script);
        if (!lines) return v;
        for (const std::string &line : *lines) {
            unsigned code = 0, cp = 0;
            if (std::sscanf(line.c_str(), "%x %x", &code, &cp) == 2) v[code] = cp;
        }
        return v;
    }();
    return values;
}

std::optional<uint32_t> python_value(uint32_t code) {
    const auto &v = python_values();
    const auto it = v.find(code);
    if (it == v.end()) return std::nullopt;
    return it->second;
}

// The codes where this code page and Python's part on purpose.  `ours` and
// `python` give the first code's value (0: no character); the values of the
// rest of a range follow on one by one.
struct difference {
    const char *why;
    uint32_t first, last;
    uint32_t ours, python;
};

const difference differences[] = {
    {"A2E6, the euro sign, was added to the code page after this table", 0xA2E6, 0xA2E6, 0, 0x20AC},
    {"A2E7, the registered sign, was added with it", 0xA2E7, 0xA2E7, 0, 0x00AE},
    {"the user-defined row C9 maps onto the Private Use Area; Python leaves it out", 0xC9A1, 0xC9FE,
     0xF700, 0},
    {"the user-defined row FE likewise, after row C9", 0xFEA1, 0xFEFE, 0xF75E, 0},
};

// WINDOWS-949 has the euro and registered signs, and its user-defined rows
// where Windows maps them.
const difference windows_differences[] = {
    {"the user-defined row C9 maps onto the Private Use Area from U+E000, as Windows maps it",
     0xC9A1, 0xC9FE, 0xE000, 0},
    {"the user-defined row FE likewise, after row C9", 0xFEA1, 0xFEFE, 0xE05E, 0},
};

const difference *difference_at(uint32_t code,
                                cp949_oracle::edition e = cp949_oracle::edition::ms_cp949) {
    if (e == cp949_oracle::edition::windows_949) {
        for (const difference &d : windows_differences)
            if (code >= d.first && code <= d.last) return &d;
        return nullptr;
    }
    for (const difference &d : differences)
        if (code >= d.first && code <= d.last) return &d;
    return nullptr;
}

std::optional<uint32_t> listed_value(uint32_t first_value, uint32_t offset) {
    if (first_value == 0) return std::nullopt;
    return first_value + offset;
}

std::string show(std::optional<uint32_t> v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", v.value_or(0));
    return v ? buf : "no character";
}

std::string show_code(uint32_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", code);
    return buf;
}

#define SKIP_WITHOUT_PYTHON()                                                                      \
    do {                                                                                           \
        if (python_values().empty()) GTEST_SKIP() << "python3 with the cp949 codec is needed";     \
    } while (0)

// The oracle holds the whole code page, no more and no less.
TEST(Codes, OracleHoldsTheTableAndTheUserRows) {
    SKIP_WITHOUT_CHARMAP();
    size_t table = 0, user = 0;
    for_each_code([&](unsigned lead, unsigned trail) {
        if (!cp949_oracle::pair_value(lead, trail)) return;
        ++(cp949_oracle::area_of(lead, trail) == cp949_oracle::area::user_defined ? user : table);
    });
    EXPECT_EQ(table, kTableCodes);
    EXPECT_EQ(user, kUserCodes);
}

// Outside the table of differences Python agrees with the oracle on every
// code of the grid; inside it, each code differs as its row says.
TEST(Codes, PythonDiffersOnlyWhereListed) {
    SKIP_WITHOUT_CHARMAP();
    SKIP_WITHOUT_PYTHON();
    std::map<const difference *, size_t> hits;
    for_each_code([&](unsigned lead, unsigned trail) {
        const uint32_t code = code_of(lead, trail);
        const auto ours = cp949_oracle::pair_value(lead, trail);
        const auto python = python_value(code);
        const difference *d = difference_at(code);
        if (d == nullptr) {
            EXPECT_EQ(show(ours), show(python)) << show_code(code) << ": unlisted difference";
            return;
        }
        ++hits[d];
        EXPECT_EQ(show(ours), show(listed_value(d->ours, code - d->first)))
            << show_code(code) << ": " << d->why;
        EXPECT_EQ(show(python), show(listed_value(d->python, code - d->first)))
            << show_code(code) << " (Python): " << d->why;
        EXPECT_NE(ours, python) << show_code(code) << " no longer differs: " << d->why;
    });
    // The table's rows lie in the grid, or the checks above never saw them.
    for (const difference &d : differences)
        EXPECT_EQ(hits[&d], d.last - d.first + 1) << d.why;
}

class Codes : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(FromCp949, Codes, ::testing::ValuesIn(modules_from_cp949()), module_name);

// One call per code on one handle: a code with a character gives that
// character's form in the target and nothing else; any other pair of bytes
// is illegal input, with nothing consumed and nothing written.
TEST_P(Codes, EveryCodeGivesItsCharacter) {
    SKIP_WITHOUT_CHARMAP();
    const loaded_module &mod = *GetParam();
    iconv_state *cd = mod.open_attr(0, nullptr);
    ASSERT_NE(cd, ICV_OPEN_FAILED);
    size_t mapped = 0;
    // A code page to itself copies; a marked form's mark goes before the
    // first character only.
    bytes start = target_start(mod);
    for_each_code([&](unsigned lead, unsigned trail) {
        const bytes in = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        const call_result r = convert_once(cd, in, 16, mod.iconv);
        const auto value =
            cp949_oracle::pair_value(lead, trail, cp949_oracle::edition_of(mod.from));
        const std::string where = show_code(code_of(lead, trail)) + " -> " + show(value);
        if (value) {
            ++mapped;
            EXPECT_EQ(r.ret, 0u) << where;
            EXPECT_EQ(r.consumed, 2u) << where;
            const bytes want = mod.from == mod.to ? in : start + target_form(mod, *value);
            start.clear();
            if (r.out != want)
                ADD_FAILURE() << where << ": " << hex(r.out) << ", not " << hex(want);
        } else {
            EXPECT_EQ(r.ret, FAIL) << where;
            EXPECT_EQ(r.err, EILSEQ) << where;
            EXPECT_EQ(r.consumed, 0u) << where;
            EXPECT_EQ(r.out.size(), 0u) << where;
        }
    });
    mod.close(cd);
    const bool windows = cp949_oracle::edition_of(mod.from) == cp949_oracle::edition::windows_949;
    EXPECT_EQ(mapped, kTableCodes + kUserCodes + (windows ? 2 : 0));
}

// All the codes in one stream, through the bulk run, against Python's
// characters: the listed differences aside, what Python decodes is what the
// module writes.
TEST_P(Codes, AllCodesInOneStreamAgreeWithPython) {
    SKIP_WITHOUT_PYTHON();
    const loaded_module &mod = *GetParam();
    bytes in, want_ucs4;
    size_t listed = 0;
    for_each_code([&](unsigned lead, unsigned trail) {
        const uint32_t code = code_of(lead, trail);
        std::optional<uint32_t> value = python_value(code);
        if (const difference *d = difference_at(code, cp949_oracle::edition_of(mod.from))) {
            value = listed_value(d->ours, code - d->first);
            ++listed;
        }
        if (!value) return;
        in.push_back(static_cast<unsigned char>(lead));
        in.push_back(static_cast<unsigned char>(trail));
        put_ucs4le(want_ucs4, *value);
    });
    EXPECT_GT(listed, 0u);
    iconv_state *cd = mod.open_attr(0, nullptr);
    ASSERT_NE(cd, ICV_OPEN_FAILED);
    const call_result r = convert_once(cd, in, 4 * in.size(), mod.iconv);
    mod.close(cd);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.consumed, in.size());
    const bytes want = mod.from == mod.to ? in : target_start(mod) + in_target(mod, want_ucs4);
    EXPECT_TRUE(r.out == want) << "the stream differs from Python's";
}

} // namespace
