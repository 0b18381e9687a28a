// Every Unicode scalar value through each module to MS-CP949 and WINDOWS-949, in one call
// per behaviour: a value that has a code gives its bytes, every other one is
// a character the target lacks and becomes what the behaviour says, counted
// by its input bytes.  The expected bytes are built from the decoding table
// (with ASCII and the user-defined rows), the input from the C library.
// Then the UTF-8 reader's edge cases through the UTF-8 module.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "support/cp949_oracle.h"
#include "support/module_list.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

constexpr uint32_t UNICODE_END = 0x110000;

bool is_scalar(uint32_t v) {
    return v < UNICODE_END && (v < 0xD800 || v > 0xDFFF);
}

// Value -> code in an edition of the code page, from the decoding direction
// only; 0 for none.
std::vector<uint32_t> make_codes(cp949_oracle::edition ed) {
    std::vector<uint32_t> c(UNICODE_END, 0);
    for (uint32_t b = 0x01; b < 0x80; ++b)
        c[b] = b;
    for (const auto &e : std::span(uhang_uni_tbl, UHANG_UNI_TBL_LEN))
        c[e.value] = e.key;
    for (uint32_t i = 0; i < cp949_oracle::kUserCodes; ++i) {
        const uint32_t v = cp949_oracle::user_first_value(ed) + i;
        c[v] = *cp949_oracle::user_code(v, ed);
    }
    for (uint32_t v : {0x20ACu, 0xAEu})
        if (const auto code = cp949_oracle::added_code(v, ed)) c[v] = *code;
    return c;
}

// EUC-KR: WINDOWS-949's codes with both bytes A1-FE, its user-defined rows
// aside.
std::vector<uint32_t> ks_codes() {
    std::vector<uint32_t> c = make_codes(cp949_oracle::edition::windows_949);
    for (uint32_t &code : c)
        if (code >= 0x80 &&
            ((code >> 8) < 0xA1 || (code & 0xFF) < 0xA1 ||
             cp949_oracle::area_of(code >> 8, code & 0xFF) == cp949_oracle::area::user_defined))
            code = 0;
    return c;
}

// Each made on first use: a test program runs one module's case.
const std::vector<uint32_t> &code_of_value(const loaded_module &m) {
    if (m.to == "EUC-KR") {
        static const std::vector<uint32_t> ks = ks_codes();
        return ks;
    }
    if (cp949_oracle::edition_of(m.to) == cp949_oracle::edition::windows_949) {
        static const std::vector<uint32_t> windows = make_codes(cp949_oracle::edition::windows_949);
        return windows;
    }
    static const std::vector<uint32_t> ms = make_codes(cp949_oracle::edition::ms_cp949);
    return ms;
}

// The UCS-4 reader takes U+FEFF for a byte-order mark (no character) only
// as the first unit, and rejects U+FFFE and U+FFFF; the UTF readers take
// all three as characters.
bool ucs4_source(const loaded_module &m) {
    return m.from.rfind("UCS-4", 0) == 0;
}

// The bytes of one character in the module's source, by the encoding form.
size_t source_length(const loaded_module &m, uint32_t v) {
    if (m.from == "UTF-8") return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
    if (m.from == "UTF-16LE" || m.from == "UTF-16BE" || m.from == "UTF-16")
        return v < 0x10000 ? 2 : 4;
    return 4;
}

struct every_value {
    bytes in;                 // every scalar value in the module's source
    std::vector<size_t> at;   // where each begins
    std::vector<uint32_t> cp; // which it is
};

const every_value &every_value_in(const loaded_module &m) {
    static std::map<const loaded_module *, every_value> cache;
    auto [it, fresh] = cache.try_emplace(&m);
    if (!fresh) return it->second;
    every_value &e = it->second;
    bytes ucs4;
    for (uint32_t v = 0; v < UNICODE_END; ++v)
        if (is_scalar(v) && !(ucs4_source(m) && (v == 0xFFFE || v == 0xFFFF))) {
            put_ucs4le(ucs4, v);
            e.cp.push_back(v);
        }
    e.in = in_source(m, ucs4);
    size_t off = 0;
    for (uint32_t v : e.cp) {
        e.at.push_back(off);
        off += source_length(m, v);
    }
    EXPECT_EQ(off, e.in.size()) << "the C library's form differs in length";
    return e;
}

class EveryValue : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(ToCp949, EveryValue, ::testing::ValuesIn(modules_to_korean_from_unicode()),
                         module_name);

struct span_of_values {
    size_t first, end; // indices into every_value::cp
};

// What the module must write for the values of `spans` under `flags`, and
// the input bytes it converts non-identically.
bytes expected_output(const loaded_module &m, const every_value &e, int flags,
                      std::span<const span_of_values> spans, size_t &non_id) {
    const std::vector<uint32_t> &codes = code_of_value(m);
    bytes want;
    non_id = 0;
    for (const span_of_values &s : spans)
        for (size_t i = s.first; i < s.end; ++i) {
            const uint32_t v = e.cp[i], code = codes[v];
            if (v == 0 || code != 0) {
                if (code > 0xFF) want.push_back(static_cast<unsigned char>(code >> 8));
                want.push_back(static_cast<unsigned char>(code));
                continue;
            }
            const size_t n = source_length(m, v);
            non_id += n;
            if (flags == 0) want.push_back('?');
            if (flags != HEX_NON_ID) continue;
            for (size_t k = 0; k < n; ++k) {
                const unsigned char b = e.in[e.at[i] + k];
                for (char c :
                     {'N', 'I', '-', '-', "0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]})
                    want.push_back(static_cast<unsigned char>(c));
            }
        }
    return want;
}

// "" when equal, else where they first differ and the bytes from there.
std::string first_difference(const bytes &got, const bytes &want) {
    if (got == want) return "";
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size()) return "";
    auto from = [i](const bytes &b) {
        return hex(bytes(b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), i)),
                         b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), i + 8))));
    };
    return "at output byte " + std::to_string(i) + ": got [" + from(got) + "] want [" + from(want) +
           "]";
}

// One call per behaviour, with room to spare: room used up exactly would
// end the call with E2BIG before values that write nothing.
TEST_P(EveryValue, GivesItsCodeOrWhatTheBehaviourSays) {
    const loaded_module &m = *GetParam();
    const every_value &e = every_value_in(m);
    ASSERT_EQ(e.cp.size(), ucs4_source(m) ? 1112062u : 1112064u);
    // Every value under the first behaviour; the others differ from it only
    // in what a value without a code becomes, which is the same path for
    // every plane above the first: they take the Basic Multilingual Plane
    // and the planes at both ends of the rest (every unit size, the highest
    // value).
    const auto index_of = [&](uint32_t v) {
        return static_cast<size_t>(std::lower_bound(e.cp.begin(), e.cp.end(), v) - e.cp.begin());
    };
    const span_of_values all[] = {{0, e.cp.size()}};
    const span_of_values ends[] = {{0, index_of(0x20000)}, {index_of(0x100000), e.cp.size()}};
    bytes ends_in(e.in.begin(), e.in.begin() + static_cast<std::ptrdiff_t>(e.at[ends[0].end]));
    ends_in.insert(ends_in.end(), e.in.begin() + static_cast<std::ptrdiff_t>(e.at[ends[1].first]),
                   e.in.end());
    for (int flags : {0, DISCARD_NON_ID, HEX_NON_ID}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const std::span<const span_of_values> spans = flags == 0
                                                          ? std::span<const span_of_values>(all)
                                                          : std::span<const span_of_values>(ends);
        const bytes &in = flags == 0 ? e.in : ends_in;
        size_t non_id = 0;
        const bytes want = expected_output(m, e, flags, spans, non_id);
        iconv_state *cd = m.open_attr(flags, nullptr);
        const call_result r = convert_once(cd, in, want.size() + 64, m.iconv);
        m.close(cd);
        EXPECT_EQ(r.ret, non_id) << "errno " << r.err << " consumed " << r.consumed;
        EXPECT_EQ(r.in_left, 0u);
        EXPECT_EQ(first_difference(r.out, want), "");
    }
}

// Python's encoder of a codec: every value of the Basic Multilingual Plane
// that it encodes as one code (not euc_kr's eight-byte composed syllables),
// with its bytes.  Neither it nor the index has a
// code above the plane (the index test looks at every value to say so).
std::map<uint32_t, bytes> read_python_codes(const std::string &codec) {
    std::map<uint32_t, bytes> c;
    if (const auto python = python_codes_of(codec))
        for (const auto &[u, code] : *python)
            c[u] = bytes(code.begin(), code.end());
    return c;
}

// Python's encoder of the module's target: euc_kr for EUC-KR, else cp949.
// Each read on first use: a test program runs one module's case.
const std::map<uint32_t, bytes> &python_codes(const loaded_module &m) {
    if (m.to == "EUC-KR") {
        static const std::map<uint32_t, bytes> euc_kr = read_python_codes("euc_kr");
        return euc_kr;
    }
    static const std::map<uint32_t, bytes> cp949 = read_python_codes("cp949");
    return cp949;
}

// Every character that both Python's codec and the module encode, in one
// call, gives Python's bytes; where only one of them has a code is a short
// table (the user-defined rows, which Python lacks, counted apart).
TEST_P(EveryValue, AgreesWithPythonOnEveryCharacterBothKnow) {
    const loaded_module &m = *GetParam();
    const std::map<uint32_t, bytes> &py = python_codes(m);
    if (py.empty()) GTEST_SKIP() << "python3 not available";
    const std::vector<uint32_t> &codes = code_of_value(m);
    bytes text, want;
    std::vector<std::string> only_one;
    size_t user_rows = 0;
    // Python's codes in value order, walked alongside.
    auto it = py.begin();
    for (uint32_t v = 1; v < UNICODE_END; ++v) {
        while (it != py.end() && it->first < v)
            ++it;
        const bool ours = codes[v] != 0, theirs = it != py.end() && it->first == v;
        if (ours && theirs) {
            put_ucs4le(text, v);
            want.insert(want.end(), it->second.begin(), it->second.end());
        } else if (ours && cp949_oracle::user_code(v, cp949_oracle::edition_of(m.to))) {
            ++user_rows;
        } else if (ours || theirs) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "U+%04X %s", v, ours ? "ours only" : "python only");
            only_one.push_back(buf);
        }
    }
    // MS-CP949 is the table before the euro and registered signs; EUC-KR
    // has neither the extension Hangul nor the user-defined rows, and
    // Python's euc_kr agrees on every code.
    const bool ms = m.to == "MS-CP949", ks = m.to == "EUC-KR";
    const std::vector<std::string> expected =
        ms ? std::vector<std::string>{"U+00AE python only", "U+20AC python only"}
           : std::vector<std::string>{};
    EXPECT_EQ(only_one, expected);
    EXPECT_EQ(user_rows, ks ? 0u : 188u);
    const bytes in = in_source(m, text);
    iconv_state *cd = m.open_attr(0, nullptr);
    const call_result r = convert_once(cd, in, want.size() + 64, m.iconv);
    m.close(cd);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(first_difference(r.out, want), "");
}

const loaded_module &utf8_module() {
    for (const loaded_module *m : modules_to("MS-CP949"))
        if (m->from == "UTF-8") return *m;
    throw std::runtime_error("no UTF-8%MS-CP949 module");
}

// Rejected UTF-8 through the module: the rejected bytes are the maximal
// ill-formed subpart, and a character cut short waits for more input.
TEST(Utf8ToCp949, ReaderEdgeCases) {
    const loaded_module &m = utf8_module();
    const struct {
        const char *name;
        bytes in;
        int flags;
        size_t ret; // FAIL or the non-identical byte count
        int err;
        bytes out;
        size_t consumed;
    } cases[] = {
        {"overlong slash", {'a', 0xC0, 0xAF}, 0, FAIL, EILSEQ, {'a'}, 1},
        {"overlong three bytes",
         {0xE0, 0x80, 0xAF},
         HEX_ILLEGAL,
         0,
         0,
         to_bytes("IL--E0IL--80IL--AF"),
         3},
        {"overlong four bytes",
         {0xF0, 0x80, 0x80, 0xAF},
         REPLACE_ILLEGAL,
         0,
         0,
         to_bytes("????"),
         4},
        {"encoded surrogate",
         {0xED, 0xA0, 0x80},
         HEX_ILLEGAL,
         0,
         0,
         to_bytes("IL--EDIL--A0IL--80"),
         3},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, DISCARD_ILLEGAL, 0, 0, {}, 4},
        {"lone continuation", {0x80, 'b'}, HEX_ILLEGAL, 0, 0, to_bytes("IL--80b"), 2},
        {"start cut by another start",
         {0xE1, 0x80, 0xEA, 0xB0, 0x80},
         HEX_ILLEGAL,
         0,
         0,
         to_bytes("IL--E1IL--80") + bytes{0xB0, 0xA1},
         5},
        {"cut short at the end", {'a', 0xEA, 0xB0}, 0, FAIL, EINVAL, {'a'}, 1},
        {"cut short even with a bit", {0xF0, 0x9F, 0x98}, HEX_ILLEGAL, FAIL, EINVAL, {}, 0},
        {"non-identical beside", {0xC3, 0xA9, 0xEA, 0xB0, 0x80}, 0, 2, 0, {'?', 0xB0, 0xA1}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        iconv_state *cd = m.open_attr(c.flags, nullptr);
        const call_result r = convert_once(cd, c.in, 64, m.iconv);
        m.close(cd);
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(hex(r.out), hex(c.out));
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

// A character cut by the end of a call is finished by the next one; at the
// end of a string it is illegal input.
TEST(Utf8ToCp949, CutShortAcrossCallsAndAtTheEndOfAString) {
    const loaded_module &m = utf8_module();
    const bytes in = {'a', 0xEA, 0xB0, 0x80, 0xF0, 0x9F, 0x98, 0x80, 'b'};
    const bytes want = {'a', 0xB0, 0xA1, '?', 'b'};
    for (size_t chunk = 1; chunk <= in.size(); ++chunk) {
        iconv_state *cd = m.open_attr(0, nullptr);
        const stream_result s = convert_streaming(cd, in, chunk, 3, true, m.iconv);
        m.close(cd);
        EXPECT_EQ(s.err, 0) << "chunk " << chunk;
        EXPECT_EQ(hex(s.out), hex(want)) << "chunk " << chunk;
    }
    const bytes str = {'a', 0xEA, 0xB0};
    char out[8];
    size_t il = str.size(), ol = sizeof out;
    EXPECT_EQ(
        m.iconvstr(reinterpret_cast<const char *>(str.data()), &il, out, &ol, REPLACE_ILLEGAL), 0u);
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(std::string(out, sizeof out - ol), "a?");
    il = str.size();
    ol = sizeof out;
    errno = 0;
    EXPECT_EQ(m.iconvstr(reinterpret_cast<const char *>(str.data()), &il, out, &ol, 0), FAIL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(il, 2u);
}

// With a transliteration library, a character CP949 lacks becomes what
// the library offers when the target has all of it, else "?"; it is counted
// either way, and the discard and hex bits come first.
TEST(Utf8ToCp949, TransliteratesWithALibrary) {
    void *dl = dlopen(ICV_MODULE_TRANSLIT_utf8_ok, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    auto open_attr = reinterpret_cast<iconv_state *(*)(int, void *)>(dlsym(dl, "_icv_open_attr"));
    auto close = reinterpret_cast<void (*)(iconv_state *)>(dlsym(dl, "_icv_close"));
    auto iconv = reinterpret_cast<convert_fn>(dlsym(dl, "_icv_iconv"));
    ASSERT_TRUE(open_attr && close && iconv);
    const bytes in = to_bytes("a\xC3\xA9\xE2\x82\xAC\xC2\xAE\xEA\xB0\x80"); // a e-acute euro (R) ga
    const struct {
        int flags;
        bytes out;
    } cases[] = {
        {TRANSLITERATE, to_bytes("aeEUR?\xB0\xA1")},
        {TRANSLITERATE | DISCARD_NON_ID, to_bytes("a\xB0\xA1")},
        {TRANSLITERATE | HEX_NON_ID,
         to_bytes("aNI--C3NI--A9NI--E2NI--82NI--ACNI--C2NI--AE\xB0\xA1")},
        {0, to_bytes("a???\xB0\xA1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        iconv_state *cd = open_attr(c.flags, nullptr);
        const call_result r = convert_once(cd, in, 64, iconv);
        close(cd);
        EXPECT_EQ(r.ret, 7u);
        EXPECT_EQ(hex(r.out), hex(c.out));
    }
    dlclose(dl);
}

} // namespace
