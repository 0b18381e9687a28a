// Behaviour control requests and one-shot string conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "alloc_hooks.h"
#include "test_support.h"

namespace {

// Checks the control call by its effect on a handle's flags and on the caller's int, and one-shot
// string conversion by its return value, output and remaining lengths. Control tests open a
// handle, send requests through a helper that passes the address of a local int and hands back
// what the call left there, then close it. The string tests pass flags with the call instead and
// hold no handle, so they watch the allocation hooks. The last of them ties both halves together
// by comparing one-shot output with a streaming conversion.
int ctl(iconv_state *cd, int request, int value, int *out = nullptr) {
    int arg = value;
    int r = _icv_iconvctl(cd, request, &arg);
    if (out) *out = arg;
    return r;
}

int flags_of(iconv_state *cd) {
    // An unlikely start value, so a get request that reports success without writing fails the
    // caller's comparison.
    int f = -12345;
    EXPECT_EQ(ctl(cd, CTL_GET_FLAGS, 0, &f), 0);
    return f;
}

TEST(Control, UnsupportedRequestsChangeNothing) {
    iconv_state *cd = _icv_open_attr(0x0100, nullptr);
    // The last value is INT_MIN, spelled as a subtraction because 2147483648 does not fit in an
    // int literal.
    for (int request : {0, 8, -1, 100, -2147483647 - 1}) {
        int arg = 77;
        errno = 0;
        EXPECT_EQ(_icv_iconvctl(cd, request, &arg), -1) << request;
        EXPECT_EQ(errno, ENOTSUP) << request;
        EXPECT_EQ(arg, 77) << request;
        EXPECT_EQ(cd->flags, 0x0100);
    }
    _icv_close(cd);
}

TEST(Control, RequestsTable) {
    // Discard reads as 1 when either 0x0100 or 0x0800 is set, but setting it turns both on and
    // clearing it turns both off. Other bits must survive: 0x4202 with discard set becomes 0x4B02,
    // and clearing it gives 0x4202 again. Any nonzero value counts as on, as 7, -1 and 2 show.
    struct {
        int initial;
        int request;
        int value;
        int result_flags; // flags afterwards
        int reported;     // what a get request writes (-1: not a get)
    } cases[] = {
        {0x0100, CTL_GET_DISCARD, 0, 0x0100, 1},       {0x0800, CTL_GET_DISCARD, 0, 0x0800, 1},
        {0x4202, CTL_GET_DISCARD, 0, 0x4202, 0},       {0x0100, CTL_SET_DISCARD, 0, 0x0000, -1},
        {0x0900, CTL_SET_DISCARD, 0, 0x0000, -1},      {0x0000, CTL_SET_DISCARD, 7, 0x0900, -1},
        {0x4202, CTL_SET_DISCARD, -1, 0x4B02, -1},     {0x4B02, CTL_SET_DISCARD, 0, 0x4202, -1},
        {0x0000, CTL_SET_TRANSLIT, 2, 0x4000, -1},     {0x4900, CTL_SET_TRANSLIT, 0, 0x0900, -1},
        {0x4000, CTL_GET_TRANSLIT, 0, 0x4000, 1},      {0x0900, CTL_GET_TRANSLIT, 0, 0x0900, 0},
        {0x0000, CTL_SET_FLAGS, 0x12345, 0x12345, -1}, {0x0100, CTL_SET_FLAGS, -1, -1, -1},
        {0x12345, CTL_GET_FLAGS, 0, 0x12345, 0x12345}, {0x12345, CTL_GET_VALUE, 0, 0x12345, 0},
    };
    for (const auto &c : cases) {
        iconv_state *cd = _icv_open_attr(c.initial, nullptr);
        int arg = c.value;
        errno = 4242;
        EXPECT_EQ(_icv_iconvctl(cd, c.request, &arg), 0);
        EXPECT_EQ(errno, 4242) << "errno touched on success";
        EXPECT_EQ(cd->flags, c.result_flags) << c.request << " on " << std::hex << c.initial;
        // For a set request the argument must come back as it was passed in.
        EXPECT_EQ(arg, c.reported == -1 ? c.value : c.reported)
            << c.request << " on " << std::hex << c.initial;
        _icv_close(cd);
    }
}

TEST(Control, SetThenGet) {
    iconv_state *cd = _icv_open();
    ASSERT_EQ(ctl(cd, CTL_SET_FLAGS, 0x12345), 0);
    EXPECT_EQ(flags_of(cd), 0x12345);
    int d = -1;
    EXPECT_EQ(ctl(cd, CTL_GET_DISCARD, 0, &d), 0);
    // 0x12345 includes 0x0100, so discard reads as on although only the whole flag word was set.
    EXPECT_EQ(d, 1);
    ASSERT_EQ(ctl(cd, CTL_SET_TRANSLIT, 5), 0);
    int t = -1;
    EXPECT_EQ(ctl(cd, CTL_GET_TRANSLIT, 0, &t), 0);
    EXPECT_EQ(t, 1);
    _icv_close(cd);
}

// The NUL must come out as an ordinary character here; the same bytes with the same flag lose it
// in the one-shot cases below.
TEST(Control, SkipNulOutsideStringModeChangesNothing) {
    iconv_state *cd = _icv_open();
    ASSERT_EQ(ctl(cd, CTL_SET_FLAGS, SKIP_NUL), 0);
    call_result r = convert_once(cd, {0x41, 0x00, 0x42}, 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, ucs4le({0x41, 0, 0x42}));
    _icv_close(cd);
}

TEST(ControlDeathTest, NullArgument) {
    iconv_state *cd = _icv_open();
    // The statement runs in a child process, so the parent's handle is still open and has to be
    // closed afterwards.
    EXPECT_DEATH(_icv_iconvctl(cd, CTL_GET_FLAGS, nullptr), "arg != NULL");
    _icv_close(cd);
}

// One-shot string conversion.
struct str_case {
    const char *name;
    bytes in;
    int flag;
    size_t room;
    // FAIL here makes err count; for any other value errno is not checked.
    size_t ret;
    int err;
    bytes out;
    size_t in_left;
};

// Each output character takes four bytes. With room for 7, "output full" writes A, finds only 3
// bytes left for B and leaves B unread, so in_left is 1. "stops at nul" leaves 2 because the NUL
// itself is not consumed.
const str_case str_cases[] = {
    {"stops at nul", {0x41, 0x00, 0x42}, 0, 64, 0, 0, ucs4le({0x41}), 2},
    {"skips nul", {0x41, 0x00, 0x42}, SKIP_NUL, 64, 0, 0, ucs4le({0x41, 0x42}), 0},
    {"cut short", {0x41, 0xB0}, 0, 64, FAIL, EINVAL, ucs4le({0x41}), 1},
    {"cut short replaced", {0x41, 0xB0}, REPLACE_ILLEGAL, 64, 0, 0, ucs4le({0x41, 0x3F}), 0},
    {"unmapped", {0xA2, 0xE6}, 0, 64, FAIL, EILSEQ, {}, 2},
    {"unmapped replaced", {0xA2, 0xE6}, REPLACE_ILLEGAL, 64, 0, 0, ucs4le({0x3F}), 0},
    {"other bits ignored", {0x81, 0x20}, DISCARD_ILLEGAL | HEX_ILLEGAL, 64, FAIL, EILSEQ, {}, 2},
    {"restore bits ignored",
     {'I', 'L', '-', '-', '4', '1'},
     RESTORE_HEX_ILLEGAL,
     64,
     0,
     0,
     ucs4le({'I', 'L', '-', '-', '4', '1'}),
     0},
    {"output full", {0x41, 0x42}, 0, 7, FAIL, E2BIG, ucs4le({0x41}), 1},
    {"hangul no mark", {0xB0, 0xA1}, 0, 4, 0, 0, ucs4le({0xAC00}), 0},
    {"empty string", {}, 0, 4, 0, 0, {}, 0},
};

class IconvStr : public ::testing::TestWithParam<str_case> {};

TEST_P(IconvStr, Outcome) {
    const str_case &c = GetParam();
    bytes in = c.in;
    // One guard byte beyond the room given to the call, so even a completely filled buffer has a
    // byte after it to check.
    bytes out(c.room + 1, 0xEE);
    const char *in_ptr = reinterpret_cast<const char *>(in.data());
    char *out_ptr = reinterpret_cast<char *>(out.data());
    size_t il = in.size(), ol = c.room;
    const int live = icv_test_live_blocks;
    errno = 0;
    size_t r = _icv_iconvstr(in_ptr, &il, out_ptr, &ol, c.flag);
    EXPECT_EQ(r, c.ret);
    if (c.ret == FAIL) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(il, c.in_left);
    // Keeps the bytes reported as written plus the one after them, which must still be the filler.
    // For "output full", 7 - 3 + 1 keeps five bytes and the fifth is checked.
    out.resize(c.room - ol + 1);
    EXPECT_EQ(out.back(), 0xEE) << "wrote past what it reports";
    out.pop_back();
    EXPECT_EQ(hex(out), hex(c.out));
    EXPECT_EQ(icv_test_live_blocks, live) << "the private handle was not closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, IconvStr, ::testing::ValuesIn(str_cases),
                         [](const auto &info) { return readable_name(info.param.name); });

TEST(IconvStr, OpenFailureIsEnomem) {
    const char in[] = "A";
    char out[8];
    size_t il = 1, ol = 8;
    // Makes the first allocation fail. The counter is shared with other tests, so it is put back
    // to -1 right after the call, before any check.
    icv_test_allocs_before_failure = 0;
    errno = 0;
    size_t r = _icv_iconvstr(in, &il, out, &ol, 0);
    icv_test_allocs_before_failure = -1;
    EXPECT_EQ(r, FAIL);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(il, 1u);
    EXPECT_EQ(ol, 8u);
}

TEST(IconvStr, SampleEqualsStreamingConversion) {
    const bytes in = *read_file(std::string(ICV_TEST_DATA_DIR) + "/sample.txt");
    iconv_state *cd = _icv_open();
    call_result want = convert_once(cd, in, in.size() * 4);
    _icv_close(cd);
    ASSERT_EQ(want.ret, 0u);
    // Four bytes per input byte is enough: an ASCII byte grows to four, a two-byte code also gives
    // four. The sample must hold no NUL, since flag 0 would stop there and leave input unread.
    bytes out(in.size() * 4);
    size_t il = in.size(), ol = out.size();
    ASSERT_EQ(_icv_iconvstr(reinterpret_cast<const char *>(in.data()), &il,
                            reinterpret_cast<char *>(out.data()), &ol, 0),
              0u);
    out.resize(out.size() - ol);
    EXPECT_EQ(out, want.out);
    EXPECT_EQ(il, 0u);
}

} // namespace
