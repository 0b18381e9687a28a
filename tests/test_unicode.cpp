// The UTF-8, UTF-16LE and UTF-16BE descriptors: readers and writers on the
// well-known edge cases, the maximal ill-formed subparts checked against
// CPython's decoder (which follows Unicode's best practice for U+FFFD), every
// scalar value through the engine checked against glibc's iconv, and split
// input giving the same bytes as one call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "support/c_iconv.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

struct utf {
    const char *name;
    const encoding_desc &desc;
    unsigned unit; // bytes per code unit
    bool big;      // byte order of a unit
    const char *glibc;
    const char *python;
};

const utf UTFS[] = {
    {"UTF-8", utf8_desc, 1, false, "UTF-8", "utf-8"},
    {"UTF-16LE", utf16le_desc, 2, false, "UTF-16LE", "utf-16-le"},
    {"UTF-16BE", utf16be_desc, 2, true, "UTF-16BE", "utf-16-be"},
};

bytes parse_hex(const std::string &s) {
    bytes b;
    std::istringstream in(s);
    std::string part;
    while (in >> part)
        b.push_back(static_cast<unsigned char>(std::stoul(part, nullptr, 16)));
    return b;
}

// UTF-16 input given as units, with an optional odd byte at the end.
bytes units(const utf &u, std::initializer_list<uint32_t> us, int tail = -1) {
    bytes b;
    for (uint32_t x : us) {
        b.push_back(static_cast<unsigned char>(u.big ? x >> 8 : x));
        b.push_back(static_cast<unsigned char>(u.big ? x : x >> 8));
    }
    if (tail >= 0) b.push_back(static_cast<unsigned char>(tail));
    return b;
}

std::string as_string(const bytes &b) {
    return std::string(b.begin(), b.end());
}

bytes as_bytes(const std::string &s) {
    return bytes(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// First read: result, error and inc.

struct read_case {
    bytes in;
    int ret;
    int error;
    uint32_t inc; // checked when error is 0
};

void check_read(read_char_fn rd, const read_case &c, const std::string &what) {
    iconv_state st{};
    uint32_t inc = 0xDEADBEEF;
    EXPECT_EQ(rd(&st, c.in.data(), c.in.size(), &inc), c.ret) << what << ": " << hex(c.in);
    EXPECT_EQ(st.error, c.error) << what << ": " << hex(c.in);
    EXPECT_EQ(inc, c.error ? 0xDEADBEEFu : c.inc) << what << ": " << hex(c.in);
}

// Every boundary of each length and each surrogate edge, in UTF-8.
const std::pair<const char *, uint32_t> UTF8_VALID[] = {
    {"00", 0x0},
    {"7F", 0x7F},
    {"C2 80", 0x80},
    {"DF BF", 0x7FF},
    {"E0 A0 80", 0x800},
    {"ED 9F BF", 0xD7FF},
    {"EE 80 80", 0xE000},
    {"EF BB BF", 0xFEFF}, // a mark in the input is the character it encodes
    {"EF BF BF", 0xFFFF},
    {"F0 90 80 80", 0x10000},
    {"F4 8F BF BF", 0x10FFFF},
};

TEST(Utf8Reader, BoundariesAndEveryTruncation) {
    for (const auto &[text, value] : UTF8_VALID) {
        bytes in = parse_hex(text);
        check_read(read_utf8_char, {in, static_cast<int>(in.size()), 0, value}, "whole");
        bytes longer = in;
        longer.push_back(0x41); // what follows is not read
        check_read(read_utf8_char, {longer, static_cast<int>(in.size()), 0, value}, "then A");
        // Every proper prefix of a well-formed sequence may still complete.
        for (size_t k = 1; k < in.size(); ++k)
            check_read(read_utf8_char, {bytes(in.begin(), in.begin() + k), 0, EINVAL, 0}, "prefix");
    }
}

TEST(Utf8Reader, IllFormedStartsAreRejectedAtOnce) {
    // The consumed length is the maximal subpart: the bytes that still began
    // a well-formed sequence, or the one byte when none did.
    const std::pair<const char *, int> cases[] = {
        {"80", 1},          {"BF", 1},          {"C0 80", 1},       {"C1 BF", 1},
        {"E0 80 80", 1},    {"E0 9F BF", 1},    {"F0 80 80 80", 1}, {"F0 8F BF BF", 1},
        {"ED A0 80", 1},    {"ED AF BF", 1},    {"ED B0 80", 1},    {"ED BF BF", 1},
        {"F4 90 80 80", 1}, {"F5 80 80 80", 1}, {"F7 BF BF BF", 1}, {"F8 88 80 80", 1},
        {"FC 84 80 80", 1}, {"FE", 1},          {"FF", 1},          {"C2 41", 1},
        {"C2 C2", 1},       {"E1 80 41", 2},    {"E0 A0 C0", 2},    {"F1 80 80 41", 3},
        {"F4 8F BF 7F", 3}, {"ED 80", 0},       {"E0 A0", 0},       {"E0 80", 1},
        {"ED A0", 1},       {"F0 8F", 1},       {"F4 90", 1},       {"F0 90 80 F0", 3},
    };
    for (const auto &[text, n] : cases) {
        bytes in = parse_hex(text);
        check_read(read_utf8_char, {in, n, n ? EILSEQ : EINVAL, 0}, "ill-formed");
    }
}

struct utf16_case {
    std::initializer_list<uint32_t> us;
    int tail; // an odd last byte, or -1
    int ret;
    int error;
    uint32_t inc;
    int be_ret = -2; // where big-endian order differs
    int be_error = 0;
};

TEST(Utf16Reader, UnitsPairsLoneSurrogatesAndTruncation) {
    const utf16_case cases[] = {
        {{0x0000}, -1, 2, 0, 0x0},
        {{0x007F}, -1, 2, 0, 0x7F},
        {{0x0080}, -1, 2, 0, 0x80},
        {{0x07FF}, -1, 2, 0, 0x7FF},
        {{0x0800}, -1, 2, 0, 0x800},
        {{0xD7FF, 0xDC00}, -1, 2, 0, 0xD7FF},
        {{0xE000}, -1, 2, 0, 0xE000},
        {{0xFEFF}, -1, 2, 0, 0xFEFF}, // no mark: the order is fixed by the name
        {{0xFFFE}, -1, 2, 0, 0xFFFE},
        {{0xFFFF}, -1, 2, 0, 0xFFFF},
        {{0xD800, 0xDC00}, -1, 4, 0, 0x10000},
        {{0xD800, 0xDFFF}, -1, 4, 0, 0x103FF},
        {{0xDBFF, 0xDC00}, -1, 4, 0, 0x10FC00},
        {{0xDBFF, 0xDFFF, 0x0041}, -1, 4, 0, 0x10FFFF},
        {{0xDC00, 0xD800}, -1, 2, EILSEQ, 0},
        {{0xDFFF}, -1, 2, EILSEQ, 0},
        {{0xD800, 0x0041}, -1, 2, EILSEQ, 0},
        {{0xD800, 0xD800}, -1, 2, EILSEQ, 0},
        {{0xDBFF, 0xDBFF}, -1, 2, EILSEQ, 0},
        {{0xDBFF, 0xE000}, -1, 2, EILSEQ, 0},
        {{0xD800, 0xD7FF}, -1, 2, EILSEQ, 0},
        {{}, 0x41, 0, EINVAL, 0},
        {{0xD800}, -1, 0, EINVAL, 0},
        {{0xDBFF}, -1, 0, EINVAL, 0},
        {{0xD800}, 0xDC, 0, EINVAL, 0},
        {{0xD800}, 0xDF, 0, EINVAL, 0},
        // Big-endian order shows the low half's upper byte first, and 41 or
        // D8 cannot begin one; in little-endian order it is the lower byte.
        {{0xD800}, 0x41, 0, EINVAL, 0, 2, EILSEQ},
        {{0xD800}, 0xD8, 0, EINVAL, 0, 2, EILSEQ},
        {{0xDC00}, 0xDC, 2, EILSEQ, 0},
        {{0x0041}, 0x42, 2, 0, 0x41},
    };
    for (const utf &u : {UTFS[1], UTFS[2]}) {
        for (const auto &c : cases) {
            bool be_differs = u.big && c.be_ret != -2;
            read_case rc{units(u, c.us, c.tail), be_differs ? c.be_ret : c.ret,
                         be_differs ? c.be_error : c.error, c.inc};
            check_read(u.desc.read_char, rc, u.name);
        }
    }
}

TEST(UnicodeReaders, NeverClearAnEarlierError) {
    for (const utf &u : UTFS) {
        iconv_state st{};
        st.error = E2BIG;
        uint32_t inc;
        bytes a = u.unit == 1 ? bytes{0x41} : units(u, {0x41});
        EXPECT_EQ(u.desc.read_char(&st, a.data(), a.size(), &inc), static_cast<int>(u.unit));
        EXPECT_EQ(st.error, E2BIG) << u.name;
    }
}

// ---------------------------------------------------------------------------
// Maximal subparts: a whole input split into characters and rejected
// sequences, against the table and against CPython.

struct token {
    bool illegal;
    uint32_t value; // a character
    bytes raw;      // rejected bytes
};

// Reads the whole input as a string-mode conversion would: what is left when
// the input ends inside a character is one rejected sequence.
std::vector<token> read_all(const utf &u, const bytes &in) {
    std::vector<token> out;
    size_t pos = 0;
    while (pos < in.size()) {
        iconv_state st{};
        uint32_t inc = 0xDEADBEEF;
        int r = u.desc.read_char(&st, in.data() + pos, in.size() - pos, &inc);
        size_t n = st.error == EINVAL ? in.size() - pos : static_cast<size_t>(r);
        if (n == 0) {
            ADD_FAILURE() << u.name << ": read nothing at " << pos;
            break;
        }
        if (st.error != 0)
            out.push_back({true, 0, bytes(in.begin() + pos, in.begin() + pos + n)});
        else
            out.push_back({false, inc, {}});
        pos += n;
    }
    return out;
}

// "0041" for a character; "!" and the rejected code units ("!E180",
// "!D800"), with a lone last byte of a UTF-16 unit as "+XX".
std::string render(const utf &u, const std::vector<token> &ts) {
    std::string s;
    char buf[16];
    for (const token &t : ts) {
        if (!s.empty()) s += ' ';
        if (!t.illegal) {
            std::snprintf(buf, sizeof buf, "%04X", t.value);
            s += buf;
            continue;
        }
        s += '!';
        size_t i = 0;
        for (; i + u.unit <= t.raw.size(); i += u.unit) {
            unsigned v = u.unit == 1 ? t.raw[i]
                         : u.big     ? (t.raw[i] << 8) | t.raw[i + 1]
                                     : (t.raw[i + 1] << 8) | t.raw[i];
            std::snprintf(buf, sizeof buf, u.unit == 1 ? "%02X" : "%04X", v);
            s += buf;
        }
        if (i < t.raw.size()) {
            std::snprintf(buf, sizeof buf, "+%02X", t.raw[i]);
            s += buf;
        }
    }
    return s;
}

// Decodes with an error handler that notes each rejected sequence exactly
// as the decoder reports it.  It takes records (a 4-byte little-endian
// length, then the bytes) and prints one line per record: "Uxxxx" for a
// character, "Exxxx" for the bytes of a rejected sequence.
const char *const PY_DECODE = R"(import sys, codecs
codec = sys.argv[1]
errs = []
def note(e):
    errs.append(e.object[e.start:e.end])
    return ('\ud800', e.end)
codecs.register_error('note', note)
def decode(data):
    errs.clear()
    text = data.decode(codec, 'note')
    errs.reverse()
    return text
data = sys.stdin.buffer.read()
lines, at = [], 0
while at < len(data):
    n = int.from_bytes(data[at:at + 4], 'little')
    text = decode(data[at + 4:at + 4 + n])
    at += 4 + n
    lines.append(' '.join('E' + errs.pop().hex() if c == '\ud800' else 'U%x' % ord(c)
                          for c in text))
sys.stdout.write(''.join(l + '\n' for l in lines))
)";

// CPython's reading of each input; nothing when python3 fails.
std::optional<std::vector<std::vector<token>>> python_tokens(const utf &u,
                                                             const std::vector<bytes> &ins) {
    bytes records;
    for (const bytes &in : ins) {
        for (int i = 0; i < 4; ++i)
            records.push_back(static_cast<unsigned char>(in.size() >> (8 * i)));
        records.insert(records.end(), in.begin(), in.end());
    }
    std::optional<std::string> out = python_output(PY_DECODE, as_string(records), {u.python});
    if (!out) return std::nullopt;
    std::vector<std::vector<token>> all;
    std::istringstream lines(*out);
    std::string line, word;
    while (std::getline(lines, line)) {
        std::vector<token> ts;
        std::istringstream words(line);
        while (words >> word) {
            if (word[0] == 'U') {
                ts.push_back(
                    {false, static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16)), {}});
                continue;
            }
            token t{true, 0, {}};
            for (size_t i = 1; i + 1 < word.size(); i += 2)
                t.raw.push_back(
                    static_cast<unsigned char>(std::stoul(word.substr(i, 2), nullptr, 16)));
            ts.push_back(t);
        }
        all.push_back(ts);
    }
    if (all.size() != ins.size()) return std::nullopt;
    return all;
}

struct split_case {
    bytes in;
    std::string want;
    bool peer_agrees = true;
};

void check_splits(const utf &u, const std::vector<split_case> &cases) {
    std::vector<bytes> asked;
    for (const split_case &c : cases) {
        EXPECT_EQ(render(u, read_all(u, c.in)), c.want) << u.name << ": " << hex(c.in);
        if (c.peer_agrees) asked.push_back(c.in);
    }
    if (!python_available()) GTEST_SKIP() << "python3 not available";
    auto py = python_tokens(u, asked);
    ASSERT_TRUE(py.has_value()) << "python3 failed";
    size_t k = 0;
    for (const split_case &c : cases) {
        if (!c.peer_agrees) continue;
        EXPECT_EQ(render(u, (*py)[k++]), c.want) << "CPython, " << u.name << ": " << hex(c.in);
    }
}

TEST(MaximalSubparts, Utf8) {
    const std::pair<const char *, const char *> cases[] = {
        {"E1 80 41", "!E180 0041"},
        {"F0 80", "!F0 !80"},
        {"C0 AF", "!C0 !AF"},
        {"ED A0 80", "!ED !A0 !80"},
        {"F4 90 80 80", "!F4 !90 !80 !80"},
        {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64",
         "0061 !F18080 !E180 !C2 0062 !80 0063 !80 !BF 0064"},
        {"C1 BF E0 80 80", "!C1 !BF !E0 !80 !80"},
        {"E0 9F 80 F0 8F BF BF", "!E0 !9F !80 !F0 !8F !BF !BF"},
        {"F5 80 80 80 FF 41", "!F5 !80 !80 !80 !FF 0041"},
        {"E1 41 80", "!E1 0041 !80"},
        {"F0 90 80 41 F0 90 80 F0 90 80 80", "!F09080 0041 !F09080 10000"},
        {"C2 80 DF BF E0 A0 80 ED 9F BF EE 80 80", "0080 07FF 0800 D7FF E000"},
        {"EF BF BF F4 8F BF BF F4 8F BF", "FFFF 10FFFF !F48FBF"},
        {"E1 80", "!E180"},
        {"41 F1 80 80", "0041 !F18080"},
    };
    std::vector<split_case> v;
    for (const auto &[in, want] : cases)
        v.push_back({parse_hex(in), want});
    check_splits(UTFS[0], v);
}

TEST(MaximalSubparts, Utf16) {
    for (const utf &u : {UTFS[1], UTFS[2]}) {
        std::vector<split_case> v = {
            {units(u, {0xD800, 0x0041}), "!D800 0041"},
            {units(u, {0xDC00, 0x0041}), "!DC00 0041"},
            {units(u, {0xD800, 0xD800, 0xDC00}), "!D800 10000"},
            {units(u, {0xDBFF, 0xDFFF, 0xDC00}), "10FFFF !DC00"},
            {units(u, {0xD800, 0xE000, 0xDFFF, 0xDBFF}), "!D800 E000 !DFFF !DBFF"},
            {units(u, {0xD83D, 0xDE00, 0xFEFF, 0xFFFE, 0x0000}), "1F600 FEFF FFFE 0000"},
            {units(u, {0x0041}, 0x42), "0041 !+42"},
            {units(u, {0xD800}, 0xDC), "!D800+DC"},
            // Rejected at once in big-endian order, where the 41 shows that
            // no low half can follow; CPython waits for the end of the input
            // and reports the three bytes as one cut-short sequence.
            {units(u, {0xD800}, 0x41), u.big ? "!D800 !+41" : "!D800+41", !u.big},
        };
        check_splits(u, v);
    }
}

// ---------------------------------------------------------------------------
// Writers and the mapping from UCS-4.

TEST(UnicodeMapping, OnlyScalarValuesHaveAnInc) {
    const std::pair<uint32_t, bool> cases[] = {
        {0x0, true},         {0x41, true},        {0xD7FF, true},    {0xD800, false},
        {0xDBFF, false},     {0xDC00, false},     {0xDFFF, false},   {0xE000, true},
        {0xFFFF, true},      {0x10FFFF, true},    {0x110000, false}, {0x7FFFFFFF, false},
        {0x80000000, false}, {0xFFFFFFFF, false},
    };
    for (const utf &u : UTFS) {
        for (const auto &[v, ok] : cases) {
            uint32_t inc = 0xDEADBEEF;
            EXPECT_EQ(u.desc.ucs4_to_inc(&inc, &v, sizeof v), ok ? 4 : 0) << std::hex << v;
            EXPECT_EQ(inc, ok ? v : 0xDEADBEEFu) << std::hex << v;
        }
        uint32_t out = 7;
        size_t len = 0;
        EXPECT_EQ(u.desc.inc_to_ucs4(&out, &len, 0xFFFFFFFF), -1);
        EXPECT_EQ(u.desc.inc_to_ucs4(&out, &len, 0x10FFFF), 4);
        EXPECT_EQ(out, 0x10FFFFu);
        EXPECT_EQ(len, 4u);
    }
}

// Every scalar value, in order, as UCS-4LE.
const bytes &all_scalars_ucs4le() {
    static const bytes b = [] {
        std::u32string s;
        for (uint32_t v = 0; v <= 0x10FFFF; ++v)
            if (v < 0xD800 || v > 0xDFFF) s.push_back(static_cast<char32_t>(v));
        return ucs4le(s);
    }();
    return b;
}

// glibc's form of every scalar value in the given encoding.
bytes peer_all(const char *to) {
    std::optional<std::string> r = peer_convert(to, "UTF-32LE", as_string(all_scalars_ucs4le()));
    if (!r) throw std::runtime_error("glibc rejected the scalar values");
    return as_bytes(*r);
}

TEST(UnicodeWriters, EveryScalarValueAsGlibcWritesItAndNothingWithoutRoom) {
    const bytes &all = all_scalars_ucs4le();
    for (const utf &u : UTFS) {
        iconv_state st{};
        bytes ours;
        unsigned char buf[8];
        for (size_t i = 0; i < all.size(); i += 4) {
            uint32_t v = all[i] | all[i + 1] << 8 | all[i + 2] << 16 | uint32_t{all[i + 3]} << 24;
            int n = u.desc.output_char(&st, v, buf, sizeof buf);
            ASSERT_GT(n, 0) << u.name << std::hex << " U+" << v;
            ASSERT_EQ(st.error, 0);
            ours.insert(ours.end(), buf, buf + n);
            std::memset(buf, 0xEE, sizeof buf);
            ASSERT_EQ(u.desc.output_char(&st, v, buf, static_cast<size_t>(n - 1)), 0);
            ASSERT_EQ(st.error, E2BIG) << u.name << std::hex << " U+" << v;
            ASSERT_EQ(buf[0], 0xEE) << "wrote without room: " << u.name;
            st.error = 0;
        }
        EXPECT_TRUE(ours == peer_all(u.glibc)) << u.name;
    }
}

// ---------------------------------------------------------------------------
// Through the engine.

const int ILLEGAL_WORDS[] = {0, DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL};

TEST(UnicodeEngine, EveryScalarValueRoundTrips) {
    const bytes &all = all_scalars_ucs4le();
    // The UCS-4 reader passes U+FEFF (a mark there) and the noncharacters
    // U+FFFE and U+FFFF on as no character or as illegal, so from UCS-4 the
    // writers get every scalar value but those; from a UTF they get all.
    bytes from_ucs4;
    for (size_t i = 0; i < all.size(); i += 4) {
        uint32_t v = all[i] | all[i + 1] << 8 | all[i + 2] << 16;
        if (v != 0xFEFF && v != 0xFFFE && v != 0xFFFF)
            from_ucs4.insert(from_ucs4.end(), all.begin() + i, all.begin() + i + 4);
    }
    std::vector<bytes> forms, from_ucs4_forms;
    for (const utf &u : UTFS) {
        forms.push_back(peer_all(u.glibc));
        std::optional<std::string> want = peer_convert(u.glibc, "UTF-32LE", as_string(from_ucs4));
        ASSERT_TRUE(want.has_value());
        from_ucs4_forms.push_back(as_bytes(*want));
    }
    for (int flags : ILLEGAL_WORDS) {
        for (size_t a = 0; a < 3; ++a) {
            const utf &u = UTFS[a];
            {
                state st(u.desc, ucs4le_desc, flags);
                call_result r = convert_once(st.get(), forms[a], all.size());
                EXPECT_EQ(r.ret, 0u) << u.name << " flags " << flags;
                EXPECT_EQ(r.in_left, 0u);
                EXPECT_TRUE(r.out == all) << u.name << " to UCS-4LE, flags " << flags;
            }
            {
                state st(ucs4le_desc, u.desc, flags);
                call_result r = convert_once(st.get(), from_ucs4, forms[a].size());
                EXPECT_EQ(r.ret, 0u) << u.name << " flags " << flags;
                EXPECT_TRUE(r.out == from_ucs4_forms[a]) << "UCS-4LE to " << u.name;
            }
            // A behaviour for illegal input meets none here: each reader and
            // each writer under it is seen above, and each pairing of them
            // under the first.
            if (flags != ILLEGAL_WORDS[0]) continue;
            for (size_t b = 0; b < 3; ++b) {
                state st(u.desc, UTFS[b].desc, flags);
                call_result r = convert_once(st.get(), forms[a], forms[b].size());
                EXPECT_EQ(r.ret, 0u);
                EXPECT_TRUE(r.out == forms[b]) << u.name << " to " << UTFS[b].name;
            }
        }
    }
}

TEST(UnicodeEngine, ValuesWithoutAFormAreNonIdentical) {
    // From UCS-4, values above U+10FFFF are characters that a UTF lacks.
    const bytes in = ucs4le({0x41, 0x110000, 0x7FFFFFFF, 0x42});
    const struct {
        int flags;
        const char32_t *text;
    } cases[] = {
        {0, U"A??B"},
        {DISCARD_NON_ID, U"AB"},
        {HEX_NON_ID, U"ANI--00NI--00NI--11NI--00NI--FFNI--FFNI--FFNI--7FB"},
        {DISCARD_ILLEGAL | REPLACE_ILLEGAL | HEX_ILLEGAL, U"A??B"},
    };
    for (const utf &u : UTFS) {
        for (const auto &c : cases) {
            state st(ucs4le_desc, u.desc, c.flags);
            call_result r = convert_once(st.get(), in, 256);
            EXPECT_EQ(r.ret, 8u) << u.name << " flags " << c.flags;
            state back(u.desc, ucs4le_desc);
            call_result text = convert_once(back.get(), r.out, 1024);
            EXPECT_EQ(text.ret, 0u);
            EXPECT_EQ(text.out, ucs4le(c.text)) << u.name << " flags " << c.flags;
        }
    }
}

// Byte soup leaning towards the bytes that matter to each encoding, ending
// in a whole character so that nothing is left cut short.
bytes soup(const utf &u, std::mt19937 &rng, size_t n) {
    static const unsigned char utf8_bytes[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                               0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                               0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    static const unsigned char utf16_hi[] = {0x00, 0xD7, 0xD8, 0xDB, 0xDC, 0xDF, 0xE0, 0xFF};
    bytes b;
    while (b.size() < n) {
        if (u.unit == 1) {
            b.push_back(rng() % 4 ? utf8_bytes[rng() % sizeof utf8_bytes]
                                  : static_cast<unsigned char>(rng()));
        } else {
            unsigned hi =
                rng() % 4 ? utf16_hi[rng() % sizeof utf16_hi] : static_cast<unsigned>(rng() % 256);
            bytes unit = units(u, {static_cast<uint32_t>((hi << 8) | (rng() % 256))});
            b.insert(b.end(), unit.begin(), unit.end());
        }
    }
    bytes a = u.unit == 1 ? bytes{0x41} : units(u, {0x41});
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

// What CPython's reading of a text gives under a behaviour: each character
// as itself, each rejected sequence as nothing, "?", or IL--XX per byte.
bytes decoded_as(const std::vector<token> &tokens, int flags) {
    bytes out;
    for (const token &t : tokens) {
        if (!t.illegal) {
            put_ucs4le(out, t.value);
        } else if (flags == REPLACE_ILLEGAL) {
            put_ucs4le(out, '?');
        } else if (flags == HEX_ILLEGAL) {
            for (unsigned char b : t.raw) {
                char form[8];
                std::snprintf(form, sizeof form, "IL--%02X", b);
                for (const char *c = form; *c != 0; ++c)
                    put_ucs4le(out, static_cast<unsigned char>(*c));
            }
        }
    }
    return out;
}

TEST(UnicodeEngine, IllegalInputHandledAsCPythonDecodes) {
    if (!python_available()) GTEST_SKIP() << "python3 not available";
    std::mt19937 rng(949);
    for (const utf &u : UTFS) {
        const bytes in = soup(u, rng, 1 << 16);
        // One reading by CPython serves every behaviour.
        auto py = python_tokens(u, {in});
        ASSERT_TRUE(py.has_value()) << "python3 failed";
        const std::vector<token> &tokens = (*py)[0];
        for (int flags : {DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL}) {
            state st(u.desc, ucs4le_desc, flags);
            call_result r = convert_once(st.get(), in, in.size() * 24 + 64);
            EXPECT_EQ(r.ret, 0u) << u.name << " flags " << flags;
            EXPECT_EQ(r.in_left, 0u);
            EXPECT_TRUE(r.out == decoded_as(tokens, flags)) << u.name << " flags " << flags;
        }
        // Without a behaviour bit the call stops at the first rejected
        // sequence, with everything before it converted.
        std::u32string before;
        for (const token &t : tokens) {
            if (t.illegal) break;
            before.push_back(static_cast<char32_t>(t.value));
        }
        ASSERT_LT(before.size(), tokens.size()) << "the soup holds no illegal input";
        state st(u.desc, ucs4le_desc);
        call_result r = convert_once(st.get(), in, in.size() * 4);
        EXPECT_EQ(r.ret, FAIL);
        EXPECT_EQ(r.err, EILSEQ) << u.name;
        EXPECT_EQ(r.out, ucs4le(before)) << u.name;
        std::optional<std::string> head =
            peer_convert(u.glibc, "UTF-32LE", as_string(ucs4le(before)));
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(r.consumed, head->size()) << u.name << ": stopped elsewhere than the first error";
    }
}

// A sample of every length of character, rejected sequences, and a hex form,
// in each direction.
bytes mixed_sample(const utf &u) {
    if (u.unit == 1)
        return parse_hex("41 C2 80 E0 A0 80 F0 90 80 80 F4 8F BF BF ED A0 80 E1 80 41 "
                         "49 4C 2D 2D 34 31 C0 AF F0 80 EF BB BF 00 DF BF 42 E1 80");
    return units(u,
                 {0x0041, 0xD800, 0xDC00, 0xDC00, 0x0042, 0xDBFF, 0x0043, 0xFEFF, 0x0049, 0x004C,
                  0x002D, 0x002D, 0x0034, 0x0031, 0x0000, 0xDBFF, 0xDFFF, 0xD800},
                 0x12);
}

bytes mixed_ucs4() {
    return ucs4le({0x41, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xE000, 0x10000, 0x10FFFF, 0x110000, 0, 0x49,
                   0x4C, 0x2D, 0x2D, 0x34, 0x31, 0xFFFD, 0xAC00});
}

// `step` is the smallest piece: a multiple of it is where the input is cut.
void check_split_equals_one_call(const encoding_desc &from, const encoding_desc &to,
                                 const bytes &in, int flags, size_t step, const std::string &what) {
    call_result whole;
    bytes whole_out;
    {
        state st(from, to, flags);
        whole = convert_once(st.get(), in, in.size() * 24 + 64);
        call_result f = flush(st.get(), 64);
        whole_out = whole.out;
        whole_out.insert(whole_out.end(), f.out.begin(), f.out.end());
    }
    const int whole_err = whole.ret == FAIL ? whole.err : 0;
    for (size_t chunk = step; chunk <= in.size(); chunk += step) {
        for (size_t room : {size_t{1}, size_t{5}, size_t{4096}}) {
            state st(from, to, flags);
            stream_result s = convert_streaming(st.get(), in, chunk, room, true);
            ASSERT_EQ(s.err, whole_err) << what << " chunk " << chunk << " room " << room;
            ASSERT_EQ(hex(s.out), hex(whole_err ? whole.out : whole_out))
                << what << " chunk " << chunk << " room " << room;
            if (whole_err) {
                ASSERT_EQ(s.offset, whole.consumed) << what << " chunk " << chunk;
            }
        }
    }
}

TEST(UnicodeEngine, SplitInputGivesTheSameOutputAsOneCall) {
    const int readers[] = {0,
                           DISCARD_ILLEGAL,
                           REPLACE_ILLEGAL,
                           HEX_ILLEGAL,
                           HEX_ILLEGAL | RESTORE_HEX_ILLEGAL,
                           REPLACE_ILLEGAL | RESTORE_HEX_ILLEGAL};
    const int writers[] = {0,          DISCARD_ILLEGAL, REPLACE_ILLEGAL,    HEX_ILLEGAL,
                           HEX_NON_ID, DISCARD_NON_ID,  RESTORE_HEX_ILLEGAL};
    for (const utf &u : UTFS) {
        for (int flags : readers) {
            check_split_equals_one_call(u.desc, ucs4le_desc, mixed_sample(u), flags, 1,
                                        std::string(u.name) + " to UCS-4LE, flags " +
                                            std::to_string(flags));
        }
        for (int flags : writers)
            check_split_equals_one_call(ucs4le_desc, u.desc, mixed_ucs4(), flags, 1,
                                        std::string("UCS-4LE to ") + u.name + ", flags " +
                                            std::to_string(flags));
    }
}

// A hex form whose characters take more than one byte, cut anywhere by the
// ends of calls, inside a character too: the held characters wait and the
// cut-short one is left for the next call, so the form is still one byte.
TEST(UnicodeEngine, HexFormCutInsideACharacterIsStillRestored) {
    const std::initializer_list<uint32_t> form = {'x', 'I', 'L', '-', '-', '4', '1', 'y'};
    const struct {
        const char *name;
        const encoding_desc &desc;
        bytes text;
    } sources[] = {
        {"UTF-16LE", utf16le_desc, units(UTFS[1], form)},
        {"UTF-16BE", utf16be_desc, units(UTFS[2], form)},
        {"UCS-4LE", ucs4le_desc, ucs4le(form)},
    };
    const bytes want = ucs4le(U"x") + bytes{0x41} + ucs4le(U"y");
    for (const auto &src : sources) {
        for (size_t chunk = 1; chunk <= src.text.size(); ++chunk) {
            state st(src.desc, ucs4le_desc, RESTORE_HEX_ILLEGAL);
            stream_result s = convert_streaming(st.get(), src.text, chunk, 64, true);
            EXPECT_EQ(s.err, 0) << src.name << " chunk " << chunk;
            EXPECT_EQ(hex(s.out), hex(want)) << src.name << " chunk " << chunk;
        }
    }
}

// The call that ends inside a character of a possible form keeps what it
// holds, leaves the cut-short bytes and says EINVAL, as for any cut-short
// character; a flush then gives the held characters back as text.
TEST(UnicodeEngine, CutShortCharacterAfterHeldOnesEndsTheCallWithEinval) {
    const bytes in = units(UTFS[1], {'I', 'L'}, '-');
    state st(utf16le_desc, ucs4le_desc, RESTORE_HEX_ILLEGAL);
    call_result r = convert_once(st.get(), in, 64);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(st->pending_len, 2u);
    call_result f = flush(st.get(), 64);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(hex(f.out), hex(ucs4le(U"IL")));
}

TEST(UnicodeEngine, CutShortAtTheEndWaitsForMoreInput) {
    for (const utf &u : UTFS) {
        bytes in =
            u.unit == 1 ? parse_hex("41 F0 9F 98") : units(u, {0x41, 0xD83D}, u.big ? 0xDE : 0x00);
        state st(u.desc, ucs4le_desc);
        call_result r = convert_once(st.get(), in, 64);
        EXPECT_EQ(r.ret, FAIL);
        EXPECT_EQ(r.err, EINVAL) << u.name;
        EXPECT_EQ(r.consumed, u.unit) << u.name;
        EXPECT_EQ(r.out, ucs4le({0x41}));
    }
}

TEST(UnicodeEngine, StringModeEndsAtNulAndReplacesACutShortEnd) {
    for (const utf &u : UTFS) {
        const bytes nul = u.unit == 1 ? parse_hex("41 00 42") : units(u, {0x41, 0x00, 0x42});
        const bytes cut = u.unit == 1 ? parse_hex("41 F0 9F 98") : units(u, {0x41, 0xD83D});
        const struct {
            const bytes &in;
            int flags;
            const char32_t *text;
            size_t consumed_units; // of the input
        } cases[] = {
            {nul, 0, U"A", 1},
            {nul, SKIP_NUL, U"AB", 3},
            {cut, REPLACE_ILLEGAL, U"A?", cut.size() / u.unit},
            {cut, HEX_ILLEGAL, nullptr, cut.size() / u.unit},
        };
        for (const auto &c : cases) {
            state st(u.desc, ucs4le_desc, c.flags);
            st->via_iconvstr = 1;
            call_result r = convert_once(st.get(), c.in, 256);
            EXPECT_EQ(r.ret, 0u) << u.name << " flags " << c.flags;
            EXPECT_EQ(r.consumed, c.consumed_units * u.unit) << u.name << " flags " << c.flags;
            std::u32string want = U"A";
            if (c.text != nullptr) {
                want = c.text;
            } else { // the hex form of every byte after the A
                for (size_t i = u.unit; i < c.in.size(); ++i) {
                    char part[8];
                    std::snprintf(part, sizeof part, "IL--%02X", c.in[i]);
                    want.append(part, part + 6);
                }
            }
            EXPECT_EQ(r.out, ucs4le(want)) << u.name << " flags " << c.flags;
        }
    }
}

TEST(Descriptors, UnicodeSlotsAndStrings) {
    for (const utf &u : UTFS) {
        const encoding_desc &d = u.desc;
        ASSERT_EQ(d.non_id_chars_len, 4u);
        EXPECT_EQ(d.non_id_chars[0], 0x3Fu);
        EXPECT_EQ(std::u32string(d.non_id_prefix, d.non_id_prefix + 4), U"NI--");
        EXPECT_EQ(std::u32string(d.illegal_prefix, d.illegal_prefix + 4), U"IL--");
        EXPECT_EQ(d.non_id_prefix_len, 16u);
        EXPECT_EQ(d.illegal_prefix_len, 16u);
        const std::pair<char32_t, int> digits[] = {{U'0', 0},  {U'9', 9},  {U'A', 10}, {U'F', 15},
                                                   {U'a', 10}, {U'f', 15}, {U'G', -1}, {U'-', -1}};
        for (const auto &[c, want] : digits)
            EXPECT_EQ(d.hex_to_int(c), want) << u.name;
        EXPECT_EQ(d.init_udata, nullptr);
        EXPECT_EQ(d.save_state, nullptr);
        EXPECT_EQ(d.restore_state, nullptr);
        EXPECT_EQ(d.read_wchar, nullptr);
        EXPECT_EQ(d.output_wchar, nullptr);
        EXPECT_EQ(d.output_reset, nullptr);
    }
    EXPECT_EQ(utf8_desc.read_char, &read_utf8_char);
    EXPECT_EQ(utf8_desc.output_char, &output_utf8_char);
    EXPECT_EQ(utf16le_desc.read_char, &read_utf16le_char);
    EXPECT_EQ(utf16le_desc.output_char, &output_utf16le_char);
    EXPECT_EQ(utf16be_desc.read_char, &read_utf16be_char);
    EXPECT_EQ(utf16be_desc.output_char, &output_utf16be_char);
    // The compile-time twins are the same records.
    static_assert(utf8_desc_static.read_char == &read_utf8_char);
    static_assert(utf16le_desc_static.output_char == &output_utf16le_char);
    static_assert(utf16be_desc_static.read_char == &read_utf16be_char);
}

} // namespace
