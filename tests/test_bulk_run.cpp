// The bulk run of every pair from MS-CP949 (and from WINDOWS-949), at every
// SIMD level, against the
// engine's general loop on the same state: the bytes that end a run (NUL,
// illegal bytes, a lead byte cut short, pairs that make no character) and
// the two-byte characters that cross a block's edge are put at every byte
// position of the first blocks and at the end of the input, on backgrounds of
// ASCII, Hangul and mixed text (with short and with long ASCII runs), and
// converted in one call with each output room and streamed in small pieces.
// Whatever a level does, the results, errno, bytes and positions must be the
// general loop's.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "encodings/MS-CP949.h"
#include "support/bulk_pairs.h"
#include "test_support.h"

namespace {

using target = bulk_pair;

// Characters a background is made of, cycled.
const std::vector<bytes> backgrounds[] = {
    {{'a'}, {'b'}, {'z'}, {' '}, {'~'}, {'0'}},                      // ASCII
    {{0xB0, 0xA1}, {0xC8, 0xFE}, {0xA1, 0xA4}, {0x81, 0x41}},        // pairs, one below U+0800
    {{0xB0, 0xA1}, {' '}, {0xC7, 0xD1}, {0xB1, 0xDB}, {'.'}, {'<'}}, // Korean text
    // and with words in ASCII, longer than a pair's widening reaches
    {{0xB0, 0xA1}, {'l'},        {'i'},        {'b'}, {'p'},        {'a'}, {'m'}, {'-'}, {'1'},
     {'.'},        {0xC7, 0xD1}, {0xB1, 0xDB}, {' '}, {0xA1, 0xA4}, {'h'}, {'t'}, {'t'}, {'p'},
     {'s'},        {':'},        {'/'},        {'/'}, {'e'},        {'x'}, {'a'}, {'m'}, {'p'},
     {'l'},        {'e'},        {'.'},        {'o'}, {'r'},        {'g'}},
};

// What is put into a background: each ends a run, or crosses a block's edge.
const bytes specials[] = {
    {0x00},       {0x80},       {0xFF},       {0xB0},       {0xB0, 0x20}, {0xC7, 0x41},
    {0x81, 0x41}, {0xA2, 0xE6}, {0xC9, 0xA1}, {0xFE, 0xFE}, {0xB0, 0xA1}, {0xA1, 0xA4},
    {0x7F},       {0xB0, 0x00}, {0x81, 0x7A}, {0xA2, 0xE7},
};

// `n` bytes of the background, ending on a character's boundary (an ASCII
// 'x' fills what a pair would overrun).
bytes prefix(const std::vector<bytes> &bg, size_t n) {
    bytes out;
    for (size_t i = 0; out.size() + bg[i % bg.size()].size() <= n; ++i)
        out = out + bg[i % bg.size()];
    out.resize(n, 'x');
    return out;
}

::testing::AssertionResult same_call(const call_result &got, const call_result &want) {
    if (got.ret == want.ret && got.err == want.err && got.out == want.out &&
        got.consumed == want.consumed)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "bound: ret " << static_cast<long long>(got.ret) << " errno " << got.err
           << " consumed " << got.consumed << " [" << hex(got.out) << "]\n general: ret "
           << static_cast<long long>(want.ret) << " errno " << want.err << " consumed "
           << want.consumed << " [" << hex(want.out) << "]";
}

// Output rooms for one input: the smallest, the largest and a spread between.
std::vector<size_t> rooms_for(size_t full) {
    std::vector<size_t> rooms;
    for (size_t r = 0; r <= full + 8; ++r)
        if (r < 12 || r + 12 > full || r % 7 == 0) rooms.push_back(r);
    return rooms;
}

void compare(const target &t, const bytes &in, int flags) {
    // One pair of states for every room: both see the same calls, so they
    // stay alike (CP949 keeps no state; a writer's record settles alike).
    state g(t.from, t.to, flags), b(t.from, t.to, flags);
    const call_result want_full = convert_once(g.get(), in, 6 * in.size() + 64, _generic_iconv);
    ASSERT_TRUE(same_call(convert_once(b.get(), in, 6 * in.size() + 64, t.bound), want_full));
    for (size_t room : rooms_for(want_full.out.size()))
        ASSERT_TRUE(same_call(convert_once(b.get(), in, room, t.bound),
                              convert_once(g.get(), in, room, _generic_iconv)))
            << "room " << room;
    for (size_t chunk : {size_t{1}, size_t{33}}) {
        for (size_t room : {size_t{3}, size_t{70}}) {
            state sg(t.from, t.to, flags), sb(t.from, t.to, flags);
            const stream_result got = convert_streaming(sb.get(), in, chunk, room, true, t.bound);
            const stream_result want = convert_streaming(sg.get(), in, chunk, room, true);
            ASSERT_EQ(hex(got.out), hex(want.out)) << "chunk " << chunk << " room " << room;
            ASSERT_EQ(got.err, want.err) << "chunk " << chunk << " room " << room;
            ASSERT_EQ(got.offset, want.offset) << "chunk " << chunk << " room " << room;
        }
    }
}

class BulkRun : public ::testing::TestWithParam<target> {};

TEST_P(BulkRun, EveryLevelIsTheGeneralLoopWhereverARunEnds) {
    const target &t = GetParam();
    for (simd_level level : simd_levels()) {
        const forced_simd_level use(level);
        for (const auto &bg : backgrounds) {
            for (const bytes &special : specials) {
                for (size_t at = 0; at <= 72; ++at) {
                    const bytes head = prefix(bg, at) + special;
                    // The tail is long enough for every block that holds
                    // the special (the largest is 64 bytes) to be read with
                    // room to look past it.
                    for (const bytes &in : {head, head + prefix(bg, 136)}) {
                        for (int flags : {0, HEX_ILLEGAL}) {
                            SCOPED_TRACE(std::string(name_of(level)) + " [" + hex(in) + "] flags " +
                                         std::to_string(flags));
                            ASSERT_NO_FATAL_FAILURE(compare(t, in, flags));
                        }
                    }
                }
            }
        }
    }
}

// Every character of the code page in code order, twice over with a shift
// of one ASCII byte, so that each value goes through the block and pair steps
// of every level and through the writer's form.
TEST_P(BulkRun, EveryCharacterAtEveryLevel) {
    const target &t = GetParam();
    bytes all;
    for (unsigned b = 1; b < 0x80; ++b)
        all.push_back(static_cast<unsigned char>(b));
    size_t pairs = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail)
            if (cp949_char_value(lead, trail) != 0) {
                all.push_back(static_cast<unsigned char>(lead));
                all.push_back(static_cast<unsigned char>(trail));
                ++pairs;
            }
    ASSERT_EQ(pairs, UHANG_UNI_TBL_LEN + 188);
    const bytes shifted = bytes{'a'} + all;
    for (simd_level level : simd_levels()) {
        const forced_simd_level use(level);
        for (const bytes *in : {&std::as_const(all), &shifted}) {
            state g(t.from, t.to), b(t.from, t.to);
            const call_result want =
                convert_once(g.get(), *in, 4 * in->size() + 64, _generic_iconv);
            ASSERT_EQ(want.ret, 0u);
            ASSERT_TRUE(same_call(convert_once(b.get(), *in, 4 * in->size() + 64, t.bound), want))
                << name_of(level);
        }
    }
}

// Long ASCII, which a level may widen past the caches once the output is
// aligned for it, at each alignment of the output and with the run's end
// after it: the same as the portable level, itself the general loop's above.
TEST_P(BulkRun, LongAsciiAtEveryAlignmentIsThePortableLevels) {
    const target &t = GetParam();
    bytes in((size_t{5} << 20) + 77);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>('a' + i % 26);
    in = in + bytes{0xB0, 0xA1, ' ', 'x', 0x00, 'y', 0x80};
    const size_t room = 4 * in.size() + 64;
    for (size_t align : {0, 1, 2, 3, 4, 12, 16, 28, 31}) {
        call_result want;
        {
            const forced_simd_level use(simd_level::scalar);
            state st(t.from, t.to);
            want = convert_once_aligned(st.get(), in, room, align, t.bound);
        }
        ASSERT_EQ(want.err, EILSEQ);
        ASSERT_EQ(want.consumed, in.size() - 1) << "stops at the illegal byte";
        for (simd_level level : simd_levels())
            if (level != simd_level::scalar) {
                const forced_simd_level use(level);
                state st(t.from, t.to);
                ASSERT_TRUE(
                    same_call(convert_once_aligned(st.get(), in, room, align, t.bound), want))
                    << name_of(level) << " align " << align;
            }
    }
}

// Every pair from MS-CP949; from WINDOWS-949, whose run differs only in the
// blocks it leaves to the step (a test on the input, whatever the target
// writes), one target.
std::vector<bulk_pair> tested_pairs() {
    std::vector<bulk_pair> out;
    for (const bulk_pair &p : bulk_pairs())
        if (std::string(p.from_name) == "MS-CP949" || std::string(p.name) == "UTF-8")
            out.push_back(p);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, BulkRun, ::testing::ValuesIn(tested_pairs()),
                         [](const auto &info) { return readable_name(info.param.label); });

// Forcing a level is exact, and a level the processor lacks is not offered.
TEST(SimdLevel, ForcedLevelIsUsedAndRestored) {
    const simd_level before = simd_level_in_use();
    for (simd_level level : simd_levels()) {
        const forced_simd_level use(level);
        EXPECT_EQ(simd_level_in_use(), level);
    }
    EXPECT_EQ(simd_level_in_use(), before);
    EXPECT_EQ(simd_levels().back(), simd_best_level());
    EXPECT_EQ(before, simd_best_level()) << "the module starts at the best level";
}

} // namespace
