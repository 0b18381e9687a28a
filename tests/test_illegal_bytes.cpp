// How far illegal input reaches: a stray lead byte takes no ASCII byte with
// it, 0x80 and 0xFF are illegal on their own, a rejected trail byte from 0x80
// up goes with its lead byte.  Each case is written as the characters and
// illegal sequences it consists of; what every illegal-input behaviour must
// give follows from that, in one call, split at every byte, and in string
// mode.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr uint32_t ILL = UINT32_MAX; // an illegal sequence
constexpr uint32_t CUT = ILL - 1;    // a lead byte cut short by the end of the input
constexpr uint32_t NUL = 0x00;

struct part {
    bytes raw;
    uint32_t value; // the character's code point, ILL or CUT
};

struct rule_case {
    const char *name;
    std::vector<part> parts;
};

const rule_case cases[] = {
    {"lead before space", {{{0x81}, ILL}, {{0x20}, ' '}}},
    {"lead before newline", {{{0xB0}, ILL}, {{0x0A}, '\n'}}},
    {"lead before unmapped letter", {{{0xC6}, ILL}, {{0x53}, 'S'}}},
    {"lead before bracket", {{{0x81}, ILL}, {{0x5B}, '['}}},
    {"user row lead before letter", {{{0xC9}, ILL}, {{0x41}, 'A'}}},
    {"last user row lead before letter", {{{0xFE}, ILL}, {{0x41}, 'A'}}},
    {"last user row lead before P", {{{0xFE}, ILL}, {{0x50}, 'P'}}},
    {"lead from C7 before letter", {{{0xC7}, ILL}, {{0x41}, 'A'}}},
    {"lead before NUL", {{{0xB0}, ILL}, {{0x00}, NUL}}},
    {"80 before letter", {{{0x80}, ILL}, {{0x41}, 'A'}}},
    {"FF before hangul", {{{0xFF}, ILL}, {{0xB0, 0xA1}, 0xAC00}}},
    {"FF before lead at end", {{{0xFF}, ILL}, {{0xA1}, CUT}}},
    {"FF before ideographic space", {{{0xFF}, ILL}, {{0xA1, 0xA1}, 0x3000}}},
    {"80 at end", {{{'A'}, 'A'}, {{0x80}, ILL}}},
    {"FF at end", {{{'A'}, 'A'}, {{0xFF}, ILL}}},
    {"rejected high trail", {{{0x81, 0x80}, ILL}, {{'x'}, 'x'}}},
    {"rejected FF trail", {{{0x81, 0xFF}, ILL}}},
    {"rejected trail under C7", {{{0xC7, 0xA0}, ILL}, {{0xB0, 0xA1}, 0xAC00}}},
    {"unmapped pair", {{{0xA2, 0xE6}, ILL}, {{'x'}, 'x'}}},
    {"lead at end", {{{'A'}, 'A'}, {{0xB0}, CUT}}},
    {"mapped letter trails",
     {{{0x81, 0x41}, 0xAC02}, {{0xC6, 0x52}, 0xD7A3}, {{0x81, 0x7A}, 0xAC55}}},
    {"two strays in a line",
     {{{'a'}, 'a'}, {{0xB0}, ILL}, {{0x0A}, '\n'}, {{0xC6}, ILL}, {{0x53}, 'S'}, {{0x80}, ILL}}},
};

bytes input_of(const rule_case &c) {
    bytes in;
    for (const part &p : c.parts)
        in.insert(in.end(), p.raw.begin(), p.raw.end());
    return in;
}

struct outcome {
    bytes out;
    int err; // 0, EILSEQ or EINVAL
    size_t consumed;
};

// What a conversion must give under `flags`.  Outside string mode a lead byte
// cut short is left unconsumed with EINVAL; in string mode it is illegal, and
// a NUL is dropped (the string-mode runs set SKIP_NUL).
outcome expected(const rule_case &c, int flags, bool string_mode) {
    outcome o{{}, 0, 0};
    auto put = [&](uint32_t v) {
        const bytes u = ucs4le({v});
        o.out.insert(o.out.end(), u.begin(), u.end());
    };
    for (const part &p : c.parts) {
        const bool illegal = p.value == ILL || (p.value == CUT && string_mode);
        if (p.value == CUT && !illegal) return o.err = EINVAL, o;
        if (!illegal) {
            if (!(string_mode && p.value == NUL)) put(p.value);
        } else if (flags & DISCARD_ILLEGAL) {
        } else if (flags & REPLACE_ILLEGAL) {
            put('?');
        } else if (flags & HEX_ILLEGAL) {
            for (unsigned char b : p.raw)
                for (char ch :
                     {'I', 'L', '-', '-', "0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]})
                    put(static_cast<unsigned char>(ch));
        } else {
            return o.err = p.value == CUT ? EINVAL : EILSEQ, o;
        }
        o.consumed += p.raw.size();
    }
    return o;
}

size_t module_iconv(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

// Feeds the input in pieces ending at `cuts`, carrying the tail that an
// EINVAL leaves into the next piece, and stops at any other error.
outcome feed(iconv_state *cd, const bytes &in, const std::vector<size_t> &cuts, convert_fn fn) {
    outcome o{{}, 0, 0};
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t end : ends) {
        const bytes piece(in.begin() + static_cast<std::ptrdiff_t>(o.consumed),
                          in.begin() + static_cast<std::ptrdiff_t>(end));
        if (piece.empty()) continue;
        const call_result r = convert_once(cd, piece, 24 * piece.size() + 16, fn);
        o.out.insert(o.out.end(), r.out.begin(), r.out.end());
        o.consumed += r.consumed;
        o.err = r.ret == FAIL ? r.err : 0;
        if (r.ret == FAIL && r.err != EINVAL) break;
    }
    return o;
}

const int behaviours[] = {0, DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL};

std::string where(const rule_case &c, int flags) {
    return std::string(c.name) + " [" + hex(input_of(c)) + "] flags 0x" +
           (std::ostringstream() << std::hex << flags).str();
}

void expect_same(const outcome &got, const outcome &want, const std::string &at) {
    EXPECT_EQ(got.err, want.err) << at;
    EXPECT_EQ(got.consumed, want.consumed) << at;
    EXPECT_EQ(hex(got.out), hex(want.out)) << at;
}

class IllegalBytes : public ::testing::TestWithParam<rule_case> {};

TEST_P(IllegalBytes, OneCallAndSplitAtEveryByte) {
    const rule_case &c = GetParam();
    const bytes in = input_of(c);
    std::vector<size_t> every;
    for (size_t k = 1; k < in.size(); ++k)
        every.push_back(k);
    for (int flags : behaviours) {
        const outcome want = expected(c, flags, false);
        for (convert_fn fn : {module_iconv, static_cast<convert_fn>(_generic_iconv)}) {
            std::vector<std::vector<size_t>> splits = {{}, every};
            for (size_t k : every)
                splits.push_back({k});
            for (const std::vector<size_t> &cuts : splits) {
                iconv_state *cd = _icv_open_attr(flags, nullptr);
                const outcome got = feed(cd, in, cuts, fn);
                _icv_close(cd);
                expect_same(got, want,
                            where(c, flags) + " pieces " + std::to_string(cuts.size() + 1) +
                                (cuts.empty() ? "" : " first cut " + std::to_string(cuts[0])));
            }
        }
    }
}

TEST_P(IllegalBytes, StringConversion) {
    const rule_case &c = GetParam();
    const bytes in = input_of(c);
    for (int flags : {0, REPLACE_ILLEGAL}) {
        const outcome want = expected(c, flags, true);
        bytes out(24 * in.size() + 16, 0xEE);
        size_t il = in.size(), ol = out.size();
        errno = 0;
        const size_t r = _icv_iconvstr(reinterpret_cast<const char *>(in.data()), &il,
                                       reinterpret_cast<char *>(out.data()), &ol, flags | SKIP_NUL);
        outcome got{bytes(out.begin(), out.end() - static_cast<std::ptrdiff_t>(ol)),
                    r == FAIL ? errno : 0, in.size() - il};
        expect_same(got, want, where(c, flags) + " string mode");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IllegalBytes, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The call-level contract when a lead byte and its ASCII successor arrive in
// different calls: the lead byte waits unconsumed, then alone is illegal.
TEST(IllegalBytesAcrossCalls, LeadWaitsThenAloneIsIllegal) {
    for (int flags : behaviours) {
        iconv_state *cd = _icv_open_attr(flags, nullptr);
        const call_result first = convert_once(cd, {'a', 0xB0}, 64, module_iconv);
        EXPECT_EQ(first.ret, FAIL);
        EXPECT_EQ(first.err, EINVAL);
        EXPECT_EQ(first.in_left, 1u);
        EXPECT_EQ(first.out, ucs4le({'a'}));
        const call_result second = convert_once(cd, {0xB0, '\n', 'b'}, 64, module_iconv);
        _icv_close(cd);
        const rule_case rest{"", {{{0xB0}, ILL}, {{'\n'}, '\n'}, {{'b'}, 'b'}}};
        const outcome want = expected(rest, flags, false);
        expect_same({second.out, second.ret == FAIL ? second.err : 0, second.consumed}, want,
                    where(rest, flags) + " second call");
    }
}

} // namespace
