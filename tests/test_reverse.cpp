// The CP949 encoder: its reverse index against the decoding direction and
// against Python's codec (and the later editions' indexes against theirs), its descriptor, and
// conversions through the engine from UCS-4LE, non-identical characters included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "encodings/cp949_reverse.h"
#include "encodings/euckr_target.h"
#include "encodings/windows949_target.h"
#include "generic_iconv/engine.h"
#include "support/cp949_oracle.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

constexpr uint32_t UNICODE_END = 0x110000;

// The pair bound at compile time, as a module that writes CP949 binds it,
// beside the engine reading the descriptors from the state.
using bound_engine = icv::engine<icv::static_binding<ucs4le_desc_static, cp949_target_desc_static>>;
const struct {
    const char *name;
    convert_fn fn;
} engines[] = {{"dynamic", _generic_iconv}, {"bound", bound_engine::convert}};

std::string u_plus(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", v);
    return buf;
}

struct pair {
    uint32_t value, code;
};

// Every character the decoder yields, spelled out from the decoding table and
// the rules for ASCII and the user-defined rows, never from the reverse index.
std::vector<pair> make_forward() {
    std::vector<pair> v;
    for (uint32_t b = 0x01; b < 0x80; ++b)
        v.push_back({b, b});
    for (const auto &e : std::span(uhang_uni_tbl, UHANG_UNI_TBL_LEN))
        v.push_back({e.value, e.key});
    for (uint32_t i = 0; i < cp949_oracle::kUserCodes; ++i) {
        const uint32_t value = cp949_oracle::kUserFirstValue + i;
        v.push_back({value, *cp949_oracle::user_code(value)});
    }
    return v;
}

const std::vector<pair> &forward() {
    static const std::vector<pair> v = make_forward();
    return v;
}

bytes code_bytes(uint32_t code) {
    if (code < 0x100) return {static_cast<unsigned char>(code)};
    return {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
}

// What the decoder yields, found by running its reader and its mapping over
// every byte and every pair of bytes that begins with a lead byte.
std::map<uint32_t, uint32_t> decoder_output() {
    std::map<uint32_t, uint32_t> out;
    iconv_state st{};
    for (uint32_t first = 0x01; first <= 0xFF; ++first) {
        for (uint32_t second = 0; second <= (first < 0x80 ? 0 : 0xFF); ++second) {
            const unsigned char in[2] = {static_cast<unsigned char>(first),
                                         static_cast<unsigned char>(second)};
            st.error = 0;
            uint32_t inc = 0, ucs4 = 0;
            size_t ucs4_len = 0;
            const int n = read_cp949_char(&st, in, first < 0x80 ? 1 : 2, &inc);
            if (st.error == 0 && n > 0 && cp949_inc_to_ucs4(&ucs4, &ucs4_len, inc) > 0)
                out[inc] = ucs4;
        }
    }
    return out;
}

// The list above is exactly what the decoder yields.
TEST(ReverseIndex, ForwardListIsWhatTheDecoderYields) {
    std::map<uint32_t, uint32_t> listed;
    for (const pair &p : forward())
        listed[p.code] = p.value;
    ASSERT_EQ(listed.size(), forward().size()) << "a code is listed twice";
    EXPECT_TRUE(listed == decoder_output());
}

TEST(ReverseIndex, ForwardValuesAreDistinct) {
    std::vector<uint32_t> values;
    for (const pair &p : forward())
        values.push_back(p.value);
    std::sort(values.begin(), values.end());
    auto dup = std::adjacent_find(values.begin(), values.end());
    EXPECT_EQ(dup, values.end()) << u_plus(*dup) << " has two codes";
    EXPECT_EQ(values.size(), 0x7Fu + 17046u + 188u);
}

TEST(ReverseIndex, EveryDecodedValueGivesItsCodeBack) {
    for (const pair &p : forward())
        ASSERT_EQ(cp949_code_of(p.value), p.code) << u_plus(p.value);
}

// Every other scalar value (and every surrogate) has no code, so the index
// holds exactly as many characters as the decoder yields.
TEST(ReverseIndex, NothingElseHasACode) {
    std::vector<bool> decoded(UNICODE_END);
    for (const pair &p : forward())
        decoded[p.value] = true;
    size_t mapped = 0, stray = 0;
    for (uint32_t u = 0; u < UNICODE_END; ++u) {
        const uint32_t code = cp949_code_of(u);
        if (code != 0) ++mapped;
        if (code != 0 && !decoded[u] && ++stray <= 10) ADD_FAILURE() << u_plus(u) << " has a code";
    }
    EXPECT_EQ(stray, 0u);
    EXPECT_EQ(mapped, forward().size());
}

TEST(ReverseIndex, ValuesBeyondUnicodeHaveNoCode) {
    // Several share their low 16 bits with a mapped value.
    for (uint32_t u : {0x110000u, 0x11AC00u, 0x1000041u, 0x8000AC00u, 0xFFFF0041u, 0xFFFFFFFFu})
        EXPECT_EQ(cp949_code_of(u), 0u) << std::hex << u;
}

// The slot: 4 and the code, or 0 with the output untouched.
TEST(TargetDescriptor, MappingSlot) {
    const struct {
        uint32_t value, code; // code 0: none
    } cases[] = {
        {0x41, 0x41},     {0x7F, 0x7F},     {0xAC00, 0xB0A1}, {0xAC02, 0x8141}, {0xD7A3, 0xC652},
        {0xD79D, 0xC8FE}, {0x8A70, 0xFDFE}, {0xF900, 0xCBD0}, {0xFA0B, 0xFCA9}, {0x00B7, 0xA1A4},
        {0x2121, 0xA2E5}, {0xF700, 0xC9A1}, {0xF75D, 0xC9FE}, {0xF75E, 0xFEA1}, {0xF7BB, 0xFEFE},
        {0x0000, 0},      {0x0080, 0},      {0x00E9, 0},      {0x20AC, 0},      {0x00AE, 0},
        {0xF7BC, 0},      {0xF8FF, 0},      {0xFFFD, 0},      {0xD800, 0},      {0x1F600, 0},
        {0x10000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(u_plus(c.value));
        uint32_t inc = 0xDEADBEEF;
        const int r = cp949_target_desc.ucs4_to_inc(&inc, &c.value, sizeof c.value);
        EXPECT_EQ(r, c.code != 0 ? 4 : 0);
        EXPECT_EQ(inc, c.code != 0 ? c.code : 0xDEADBEEF);
    }
}

// The decoder's descriptor with only the reverse mapping replaced: the same
// replacement strings and the same answers from every other slot, while the
// first module's own descriptor keeps its mapping.
TEST(TargetDescriptor, BehavesAsTheDecoderButForTheMapping) {
    const encoding_desc &t = cp949_target_desc, &d = cp949_desc;
    auto units = [](const uint32_t *p, size_t len) {
        return std::u32string(p, p + len / sizeof(uint32_t));
    };
    EXPECT_EQ(units(t.non_id_chars, t.non_id_chars_len), U"?");
    EXPECT_EQ(units(t.non_id_prefix, t.non_id_prefix_len), U"NI--");
    EXPECT_EQ(units(t.illegal_prefix, t.illegal_prefix_len), U"IL--");
    for (uint32_t c = 0; c < 0x100; ++c)
        EXPECT_EQ(t.hex_to_int(c), d.hex_to_int(c)) << c;
    for (const bytes &in : {bytes{0x41}, bytes{0xB0, 0xA1}, bytes{0x81, 0x20}, bytes{0xB0}}) {
        iconv_state a{}, b{};
        uint32_t inc_a = 1, inc_b = 1;
        EXPECT_EQ(t.read_char(&a, in.data(), in.size(), &inc_a),
                  d.read_char(&b, in.data(), in.size(), &inc_b))
            << hex(in);
        EXPECT_EQ(a.error, b.error) << hex(in);
        EXPECT_EQ(inc_a, inc_b) << hex(in);
        uint32_t u_a = 1, u_b = 1;
        size_t len_a = 0, len_b = 0;
        EXPECT_EQ(t.inc_to_ucs4(&u_a, &len_a, inc_a), d.inc_to_ucs4(&u_b, &len_b, inc_b));
        EXPECT_EQ(u_a, u_b) << hex(in);
        unsigned char out_a[4] = {}, out_b[4] = {};
        EXPECT_EQ(t.output_char(&a, inc_a, out_a, 4), d.output_char(&b, inc_b, out_b, 4));
        EXPECT_EQ(bytes(out_a, out_a + 4), bytes(out_b, out_b + 4)) << hex(in);
    }
    const uint32_t ga = 0xAC00;
    uint32_t inc_t = 0, inc_d = 0;
    EXPECT_EQ(t.ucs4_to_inc(&inc_t, &ga, 4), 4);
    EXPECT_EQ(inc_t, 0xB0A1u);
    EXPECT_EQ(d.ucs4_to_inc(&inc_d, &ga, 4), 0) << "the first module's mapping changed";
    // No per-handle data: a state set up with it as the target has none.
    state st(ucs4le_desc, t);
    EXPECT_EQ(st->to_enc_udata, nullptr);
}

// Python's encoder of a codec, by value, with each code's bytes packed
// big-endian; empty when python3 fails.
std::map<uint32_t, uint32_t> python_codes(const std::string &codec) {
    std::map<uint32_t, uint32_t> python;
    if (const auto codes = python_codes_of(codec))
        for (const auto &[u, code] : *codes) {
            uint32_t c = 0;
            for (unsigned char b : code)
                c = c << 8 | b;
            python[u] = c;
        }
    return python;
}

// Each edition's reverse index against Python's codec of that edition.
const struct edition_index {
    const char *name, *codec;
    uint32_t (*code_of)(uint32_t);
    uint32_t user_first; // the user-defined rows' first value, which Python lacks; 0 for none
    size_t python_codes; // at least
    std::vector<std::string> differences;
} edition_indexes[] = {
    // NUL is the conversion loop's business; the euro and registered signs
    // were added to the code page after the standard that MS-CP949 follows.
    {"MS-CP949",
     "cp949",
     cp949_code_of,
     0xF700,
     17000,
     {"U+0000 python 0000 ours none", "U+00AE python A2E7 ours none",
      "U+20AC python A2E6 ours none"}},
    {"WINDOWS-949", "cp949", windows949_code_of, 0xE000, 17000, {"U+0000 python 0000 ours none"}},
    {"EUC-KR", "euc_kr", euckr_code_of, 0, 8000, {"U+0000 python 0000 ours none"}},
};

TEST(ReverseIndex, AgreesWithPythonCodec) {
    if (!python_available()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    std::map<std::string, std::map<uint32_t, uint32_t>> by_codec;
    for (const edition_index &e : edition_indexes) {
        SCOPED_TRACE(e.name);
        if (!by_codec.contains(e.codec)) by_codec[e.codec] = python_codes(e.codec);
        const std::map<uint32_t, uint32_t> &python = by_codec[e.codec];
        ASSERT_GT(python.size(), e.python_codes) << "python3 failed";

        // Where the two differ, as "value python CODE ours CODE" with "none"
        // for no code; the user-defined rows are counted apart.
        auto code_text = [](bool known, uint32_t c) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04X", c);
            return known ? std::string(buf) : std::string("none");
        };
        std::vector<std::string> differences;
        size_t ours_only_user_defined = 0;
        for (uint32_t v = 0; v < UNICODE_END; ++v) {
            auto it = python.find(v);
            const bool theirs = it != python.end();
            const uint32_t mine = e.code_of(v);
            if (theirs && it->second == mine && mine != 0) continue;
            if (!theirs && mine == 0) continue;
            if (!theirs && e.user_first != 0 && v - e.user_first < cp949_oracle::kUserCodes) {
                ++ours_only_user_defined;
                continue;
            }
            differences.push_back(u_plus(v) + " python " +
                                  code_text(theirs, theirs ? it->second : 0) + " ours " +
                                  code_text(mine != 0, mine));
        }
        EXPECT_EQ(differences, e.differences);
        EXPECT_EQ(ours_only_user_defined, e.user_first != 0 ? 188u : 0u);
    }
}

// Through the engine from UCS-4LE: every value that has a code, in code
// order after a NUL, gives the bytes of all codes, in one call with the room
// exact and however the input and the room are cut.
TEST(ReverseConversion, EveryMappedValueGivesItsCode) {
    std::vector<pair> by_code = forward();
    std::sort(by_code.begin(), by_code.end(),
              [](const pair &a, const pair &b) { return a.code < b.code; });
    std::u32string text(1, U'\0');
    bytes want{0x00};
    for (const pair &p : by_code) {
        text.push_back(static_cast<char32_t>(p.value));
        const bytes b = code_bytes(p.code);
        want.insert(want.end(), b.begin(), b.end());
    }
    const bytes in = ucs4le(text);

    for (const auto &e : engines) {
        SCOPED_TRACE(e.name);
        state st(ucs4le_desc, cp949_target_desc);
        const call_result r = convert_once(st.get(), in, want.size(), e.fn);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.in_left, 0u);
        EXPECT_EQ(r.out_left, 0u);
        EXPECT_TRUE(r.out == want) << "one call differs";

        const struct { size_t chunk, room; } cuts[] = {{1, 1}, {3, 2}, {5, 3}, {4, 1}, {4096, 7}};
        for (const auto &c : cuts) {
            state split(ucs4le_desc, cp949_target_desc);
            const stream_result s = convert_streaming(split.get(), in, c.chunk, c.room, true, e.fn);
            EXPECT_EQ(s.err, 0) << "chunk " << c.chunk << " room " << c.room;
            EXPECT_TRUE(s.out == want) << "chunk " << c.chunk << " room " << c.room;
        }
    }
}

bytes text_bytes(const char *s) {
    return to_bytes(s);
}

struct conversion_case {
    const char *name;
    std::u32string in;
    int flags;
    size_t room;
    size_t ret; // the result: input bytes converted non-identically, or FAIL
    int err;
    bytes out;
    size_t in_left;
};

const bytes NUL_A{0x00, 0x41};
const bytes GA_Q_USER{0xB0, 0xA1, 0x3F, 0xC9, 0xA1};

// A value without a code is non-identical: counted by its four input bytes,
// "?" by default, dropped or written as the hex form of its UCS-4LE bytes.
const conversion_case conversion_cases[] = {
    {"e acute replaced", U"A\u00E9B", 0, 64, 4, 0, text_bytes("A?B"), 0},
    {"euro and registered sign", U"\u20AC\u00AE", 0, 64, 8, 0, text_bytes("??"), 0},
    {"emoji", U"\U0001F600", 0, 64, 4, 0, text_bytes("?"), 0},
    {"codes around it", U"\uAC00\u00E9\uF700", 0, 64, 4, 0, GA_Q_USER, 0},
    {"discard drops and counts", U"A\u00E9\u20AC\U0001F600B", DISCARD_NON_ID, 64, 12, 0,
     text_bytes("AB"), 0},
    {"hex of the source bytes", U"\u00E9", HEX_NON_ID, 64, 4, 0,
     text_bytes("NI--E9NI--00NI--00NI--00"), 0},
    {"hex of an emoji", U"\U0001F600", HEX_NON_ID, 64, 4, 0, text_bytes("NI--00NI--F6NI--01NI--00"),
     0},
    {"discard before hex", U"\u20AC", DISCARD_NON_ID | HEX_NON_ID, 64, 4, 0, {}, 0},
    {"no library: replacement", U"\u00E9", TRANSLITERATE, 64, 4, 0, text_bytes("?"), 0},
    {"illegal bits leave it alone", U"\u00E9", DISCARD_ILLEGAL | HEX_ILLEGAL, 64, 4, 0,
     text_bytes("?"), 0},
    {"replacement needs room", U"A\u00E9", 0, 1, FAIL, E2BIG, text_bytes("A"), 4},
    {"NUL written by the loop", std::u32string(U"\0A", 2), 0, 64, 0, 0, NUL_A, 0},
    {"two-byte code needs two bytes", U"A\uAC00", 0, 2, FAIL, E2BIG, text_bytes("A"), 4},
    // Illegal source input goes through the encoder's mapping as well.
    {"illegal stops", U"A\xD800", 0, 64, FAIL, EILSEQ, text_bytes("A"), 4},
    {"illegal replaced", U"\xD800", REPLACE_ILLEGAL, 64, 0, 0, text_bytes("?"), 0},
    {"illegal in hex", U"\xD800", HEX_ILLEGAL, 64, 0, 0, text_bytes("IL--00IL--D8IL--00IL--00"), 0},
};

TEST(ReverseConversion, Cases) {
    for (const auto &e : engines) {
        for (const conversion_case &c : conversion_cases) {
            SCOPED_TRACE(std::string(e.name) + ": " + c.name);
            state st(ucs4le_desc, cp949_target_desc, c.flags);
            const call_result r = convert_once(st.get(), ucs4le(c.in), c.room, e.fn);
            EXPECT_EQ(r.ret, c.ret);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(hex(r.out), hex(c.out));
            EXPECT_EQ(r.in_left, c.in_left);
        }
    }
}

} // namespace
