// The conversion loop's ordinary outcomes, through the module's entry point
// (bound to its own pair) and through the engine's general entry: both must
// behave alike in every case.
#include <gtest/gtest.h>

#include <cerrno>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

// Needs C linkage so that the linker finds the function under its plain C name. The result is
// compared below with the number of bytes written.
extern "C" long c_ucs4_roundtrip(const unsigned char *in, size_t len, unsigned char *out,
                                 size_t room);

namespace {

// One call of the conversion loop and its full outcome. in_left counts the bytes not consumed; on
// failure they begin at the character that stopped the loop, which is where a caller would resume.
struct loop_case {
    const char *name;
    bytes in;
    size_t room;
    int flags;
    bool string_mode;
    size_t ret; // (size_t)-1 for failure
    int err;
    bytes out;
    size_t in_left;
};

// Each converted character takes four bytes of output, which explains the room values. With 41 B0
// A1 and 7 bytes of room, 0x41 uses four, the remaining three cannot hold U+AC00, and both of its
// bytes stay unread, so in_left is 2. In string mode without SKIP_NUL the NUL is not consumed
// either: 41 00 42 leaves 2.
const loop_case loop_cases[] = {
    {"ascii", {0x41}, 4, 0, false, 0, 0, ucs4le({0x41}), 0},
    {"hangul", {0xB0, 0xA1}, 8, 0, false, 0, 0, ucs4le({0xAC00}), 0},
    {"road of one request", {0xB0, 0xA1, 0x41}, 8, 0, false, 0, 0, ucs4le({0xAC00, 0x41}), 0},
    {"nul outside string mode", {0x00}, 4, 0, false, 0, 0, ucs4le({0}), 0},
    {"user rows", {0xC9, 0xA1, 0xFE, 0xFE}, 8, 0, false, 0, 0, ucs4le({0xF700, 0xF7BB}), 0},
    {"no room at all", {0x41}, 0, 0, false, FAIL, E2BIG, {}, 1},
    {"room for one of two", {0x41, 0x42}, 7, 0, false, FAIL, E2BIG, ucs4le({0x41}), 1},
    {"room exactly used", {0x41, 0x42}, 8, 0, false, 0, 0, ucs4le({0x41, 0x42}), 0},
    {"room ends with input left",
     {0x41, 0x42, 0x43},
     8,
     0,
     false,
     FAIL,
     E2BIG,
     ucs4le({0x41, 0x42}),
     1},
    {"two-byte char does not fit", {0x41, 0xB0, 0xA1}, 7, 0, false, FAIL, E2BIG, ucs4le({0x41}), 2},
    {"cut short", {0x41, 0xB0}, 16, 0, false, FAIL, EINVAL, ucs4le({0x41}), 1},
    {"rejected pair", {0x41, 0x81, 0x20, 0x42}, 16, 0, false, FAIL, EILSEQ, ucs4le({0x41}), 3},
    {"pair with newline", {0xB0, 0x0A}, 16, 0, false, FAIL, EILSEQ, {}, 2},
    {"unmapped code", {0xA2, 0xE6}, 16, 0, false, FAIL, EILSEQ, {}, 2},
    {"unmapped lead 0x80", {0x41, 0x80, 0x41}, 16, 0, false, FAIL, EILSEQ, ucs4le({0x41}), 2},
    {"non-identical bits change nothing",
     {0xB0, 0xA1, 0x41},
     8,
     DISCARD_NON_ID | HEX_NON_ID | TRANSLITERATE,
     false,
     0,
     0,
     ucs4le({0xAC00, 0x41}),
     0},
    {"discard-non-id does not cover illegal",
     {0x81, 0x20},
     16,
     DISCARD_NON_ID,
     false,
     FAIL,
     EILSEQ,
     {},
     2},
    {"skip-nul outside string mode",
     {0x41, 0x00, 0x42},
     12,
     SKIP_NUL,
     false,
     0,
     0,
     ucs4le({0x41, 0, 0x42}),
     0},
    {"string mode stops at nul", {0x41, 0x00, 0x42}, 12, 0, true, 0, 0, ucs4le({0x41}), 2},
    {"string mode skips nul",
     {0x41, 0x00, 0x42},
     12,
     SKIP_NUL,
     true,
     0,
     0,
     ucs4le({0x41, 0x42}),
     0},
    {"string mode cut short", {0x41, 0xB0}, 16, 0, true, FAIL, EINVAL, ucs4le({0x41}), 1},
};

// The bool chooses the entry point, so each row of the table runs once through _icv_iconv and once
// through _generic_iconv.
class Loop : public ::testing::TestWithParam<std::tuple<loop_case, bool>> {};

TEST_P(Loop, Outcome) {
    const auto &[c, through_module] = GetParam();
    iconv_state *cd = _icv_open();
    // Opening reports failure with the pointer value -1, not with null.
    ASSERT_NE(cd, reinterpret_cast<iconv_state *>(-1));
    // Flags and string mode are set directly in the state, before its first conversion.
    cd->flags = c.flags;
    cd->via_iconvstr = c.string_mode;
    call_result r = convert_once(cd, c.in, c.room, through_module ? _icv_iconv : _generic_iconv);
    EXPECT_EQ(r.ret, c.ret) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // The state keeps its own copy of the error, which must agree with errno, including 0 after
    // success.
    EXPECT_EQ(cd->error, c.err) << c.name;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
    EXPECT_EQ(r.in_left, c.in_left) << c.name;
    _icv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(Cases, Loop,
                         ::testing::Combine(::testing::ValuesIn(loop_cases), ::testing::Bool()),
                         [](const auto &info) {
                             // The suffix keeps the two runs of a row apart, as googletest refuses
                             // duplicate test names.
                             return readable_name(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_bound" : "_general");
                         });

// With RESTORE_HEX_ILLEGAL the characters "IL-" may be the start of a hex form, so they are held
// in the state and not written yet. A call with no input must leave all three there, as it is not
// a request to flush.
TEST(Loop, EmptyInputConvertsNothingAndDoesNotFlush) {
    iconv_state *cd = _icv_open_attr(RESTORE_HEX_ILLEGAL, nullptr);
    // Leave characters pending, then call with a zero input count.
    ASSERT_EQ(convert_once(cd, to_bytes("IL-"), 100).ret, 0u);
    ASSERT_EQ(cd->pending_len, 3u);
    call_result r = convert_once(cd, {}, 100);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(cd->pending_len, 3u);
    _icv_close(cd);
}

// Both entry points must check the handle before touching the buffers: il is still 1 afterwards.
TEST(Loop, NullHandleIsEbadf) {
    char in[] = "A", out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = 8;
    errno = 0;
    EXPECT_EQ(_icv_iconv(nullptr, &ip, &il, &op, &ol), FAIL);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_generic_iconv(nullptr, &ip, &il, &op, &ol), FAIL);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(il, 1u);
}

TEST(Loop, ErrorOfLastCallStaysUntilNextCall) {
    iconv_state *cd = _icv_open();
    EXPECT_EQ(convert_once(cd, {0x81, 0x20}, 16).err, EILSEQ);
    EXPECT_EQ(cd->error, EILSEQ);
    call_result ok = convert_once(cd, {0x41}, 16);
    EXPECT_EQ(ok.ret, 0u);
    EXPECT_EQ(ok.err, 0) << "errno must be cleared by a successful call";
    EXPECT_EQ(cd->error, 0);
    _icv_close(cd);
}

// Four characters of one or two bytes, fed again from the first unread byte after each E2BIG. With
// 5 bytes of room a call fits one unit and has one byte over, so at goes 1, 3, 5 and then 6, when
// the last call succeeds.
TEST(Loop, ResumesAtTheCharacterThatDidNotFit) {
    const bytes in = {0x41, 0xB0, 0xA1, 0xC9, 0xA1, 0x42};
    iconv_state *cd = _icv_open();
    call_result whole = convert_once(cd, in, 64);
    ASSERT_EQ(whole.ret, 0u);
    bytes got;
    size_t at = 0;
    while (at < in.size()) {
        call_result r = convert_once(cd, bytes(in.begin() + at, in.end()), 5);
        got.insert(got.end(), r.out.begin(), r.out.end());
        // Has to come before the break, so that the last piece is counted as well.
        at += r.consumed;
        if (r.ret != FAIL) break;
        ASSERT_EQ(r.err, E2BIG);
        ASSERT_EQ(r.out.size(), 4u) << "one unit per call with 5 bytes of room";
    }
    EXPECT_EQ(got, whole.out);
    _icv_close(cd);
}

// Any pair of descriptors: UCS-4LE to UCS-4LE copies units, drops marks and
// stops at values that are not characters.
TEST(AnyPair, Ucs4ToUcs4) {
    // A leading 0xFEFF is taken as a mark and dropped, while a later one is copied. At 0xD800 the
    // surrogate and the 0x42 after it stay unread, which makes 8 bytes.
    struct {
        bytes in;
        size_t room;
        size_t ret;
        int err;
        bytes out;
        size_t in_left;
    } cases[] = {
        {ucs4le({0x41, 0xFEFF, 0x10FFFF}), 64, 0, 0, ucs4le({0x41, 0xFEFF, 0x10FFFF}), 0},
        {ucs4le({0xFEFF, 0x41, 0xFEFF}), 64, 0, 0, ucs4le({0x41, 0xFEFF}), 0},
        {ucs4le({0x41, 0xD800, 0x42}), 64, FAIL, EILSEQ, ucs4le({0x41}), 8},
        {{0x41, 0, 0, 0, 0x42, 0}, 64, FAIL, EINVAL, ucs4le({0x41}), 2},
        {ucs4le({0x41, 0x42}), 7, FAIL, E2BIG, ucs4le({0x41}), 4},
    };
    for (const auto &c : cases) {
        // A new state for each case, since the byte-order record remembers that the first unit has
        // passed; a reused one would copy the leading mark of the second case.
        state st(ucs4le_desc, ucs4le_desc);
        call_result r = convert_once(st.get(), c.in, c.room);
        EXPECT_EQ(r.ret, c.ret) << hex(c.in);
        EXPECT_EQ(r.err, c.err) << hex(c.in);
        EXPECT_EQ(hex(r.out), hex(c.out));
        EXPECT_EQ(r.in_left, c.in_left) << hex(c.in);
    }
}

// The 0xFEFF is not the first unit, so it survives the round trip and all four units come back, 16
// bytes in total.
TEST(AnyPair, RecordsUsableFromC) {
    const bytes in = ucs4le({0x41, 0xFEFF, 0xAC00, 0x10FFFF});
    bytes out(64);
    long n = c_ucs4_roundtrip(in.data(), in.size(), out.data(), out.size());
    ASSERT_EQ(n, 16);
    out.resize(16);
    EXPECT_EQ(out, ucs4le({0x41, 0xFEFF, 0xAC00, 0x10FFFF}));
}

TEST(AnyPair, Ucs4ToCp949CountsNonIdenticalBytes) {
    // The reverse pair: most values have no CP949 inc here, so they are
    // replaced by "?" and counted in input bytes.
    state st(ucs4le_desc, cp949_desc);
    call_result r = convert_once(st.get(), ucs4le({0x41, 0xAC00, 0xF700, 0x4E00}), 64);
    // U+AC00 and U+4E00 are replaced and count four input bytes each. U+F700 is in a user-defined
    // row and converts to C9 A1, so it adds nothing.
    EXPECT_EQ(r.ret, 8u);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, (bytes{0x41, 0x3F, 0xC9, 0xA1, 0x3F}));
}

} // namespace
