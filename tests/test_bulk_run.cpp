// The bulk run of every pair from MS-CP949 (and from WINDOWS-949 and
// EUC-KR), at every SIMD level, against the
// engine's general loop on the same state: the bytes that end a run (NUL,
// illegal bytes, a lead byte cut short, pairs that make no character) and
// the two-byte characters that cross a block's edge are put at every byte
// position of the first blocks and at the end of the input, on backgrounds of
// ASCII, Hangul and mixed text (with short and with long ASCII runs), and
// converted in one call with output rooms that end at and around them and
// everywhere else over the positions, and streamed in small pieces.
// Whatever a level does, the results, errno, bytes and positions must be the
// general loop's, which runs once per input for all levels.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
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

// Whether the source reads `b` as one character.
bool one_character(const encoding_desc &from, const bytes &b) {
    iconv_state st{};
    uint32_t inc = 0, ucs4 = 0;
    size_t len = 0;
    return from.read_char(&st, b.data(), b.size(), &inc) == static_cast<int>(b.size()) &&
           st.error == 0 && from.inc_to_ucs4(&ucs4, &len, inc) > 0;
}

// Pairs that KS X 1001 has, in place of a background that the source does
// not read throughout (EUC-KR lacks the extension Hangul).
const std::vector<bytes> ks_pairs = {{0xB0, 0xA1}, {0xC8, 0xFE}, {0xA1, 0xA4}, {0xB0, 0xA2}};
const std::vector<bytes> &background_for(const bulk_pair &t, const std::vector<bytes> &bg) {
    for (const bytes &c : bg)
        if (!one_character(t.from, c)) return ks_pairs;
    return bg;
}

// What is put into a background: each ends a run, or crosses a block's edge.
// Where the editions differ: the euro and registered signs, the
// user-defined rows, the extension Hangul (with letter trails, under leads
// below A1, and with trails below A1).
const bytes specials[] = {
    {0x00},       {0x80},       {0xFF},       {0xB0},       {0xB0, 0x20}, {0xC7, 0x41},
    {0x81, 0x41}, {0xA2, 0xE6}, {0xC9, 0xA1}, {0xFE, 0xFE}, {0xB0, 0xA1}, {0xA1, 0xA4},
    {0x7F},       {0xB0, 0x00}, {0x81, 0x7A}, {0xA2, 0xE7}, {0xA0, 0xA1}, {0xB0, 0x81},
};

// `n` bytes of the background, ending on a character's boundary (an ASCII
// 'x' fills what a pair would overrun).
bytes prefix(const std::vector<bytes> &bg, size_t n) {
    bytes out;
    for (size_t i = 0; out.size() + bg[i % bg.size()].size() <= n; ++i)
        out.insert(out.end(), bg[i % bg.size()].begin(), bg[i % bg.size()].end());
    out.resize(n, 'x');
    return out;
}

bool same(const call_result &a, const call_result &b) {
    return a.ret == b.ret && a.err == b.err && a.consumed == b.consumed && a.out == b.out;
}

bool same(const stream_result &a, const stream_result &b) {
    return a.err == b.err && a.offset == b.offset && a.out == b.out;
}

std::string show(const call_result &r) {
    return "ret " + std::to_string(static_cast<long long>(r.ret)) + " errno " +
           std::to_string(r.err) + " consumed " + std::to_string(r.consumed) + " [" + hex(r.out) +
           "]";
}

std::string show(const stream_result &r) {
    return "errno " + std::to_string(r.err) + " consumed " + std::to_string(r.offset) + " [" +
           hex(r.out) + "]";
}

::testing::AssertionResult same_call(const call_result &got, const call_result &want) {
    if (same(got, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bound: " << show(got) << "\n general: " << show(want);
}

// The streamed runs, as chunk and room per call.  Pieces of one byte, and
// rooms that hold a character or two, never let a block run start, so
// their calls depend on the few bytes around the cut alone.
struct streaming {
    size_t chunk, room;
    bool local;
};
constexpr streaming streamings[] = {{33, 70, false}, {1, 3, true}, {1, 70, true}, {33, 3, true}};

struct one_case {
    bytes in;
    int flags;
    std::vector<size_t> rooms;
    bool local_streams;
};

// Everything the general loop gives on one input: a call with ample room,
// the distinct calls with the case's rooms and which of them each room
// gives, and the streamed runs.
struct reference {
    call_result ample;
    std::vector<call_result> distinct;
    std::vector<size_t> at_room;
    std::vector<stream_result> streams;
};

// The general loop's calls with `rooms` (ascending), each made only where
// it can differ from its neighbours.  The loop writes whole steps while they
// fit, so no room smaller than what a call wrote gives the same, and between
// two rooms whose calls agree every room gives their outcome; elsewhere the
// span is halved.  From the largest room down, each call's span reaches to
// the smallest room that holds what it wrote.
void general_calls(iconv_state *st, const bytes &in, const std::vector<size_t> &rooms,
                   reference &r) {
    constexpr size_t unknown = SIZE_MAX;
    r.at_room.assign(rooms.size(), unknown);
    const auto make = [&](size_t i) {
        if (r.at_room[i] == unknown) {
            r.distinct.push_back(convert_once(st, in, rooms[i], _generic_iconv));
            r.at_room[i] = r.distinct.size() - 1;
        }
        return r.at_room[i];
    };
    const auto fill = [&](auto &self, size_t lo, size_t hi) -> void {
        const size_t a = make(lo), b = make(hi);
        if (hi - lo < 2) return;
        if (same(r.distinct[a], r.distinct[b])) {
            for (size_t i = lo + 1; i < hi; ++i)
                r.at_room[i] = a;
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        self(self, lo, mid);
        self(self, mid, hi);
    };
    for (size_t i = rooms.size(); i-- > 0;) {
        if (r.at_room[i] != unknown) continue;
        const size_t written = r.distinct[make(i)].out.size();
        size_t lo = i;
        while (lo > 0 && rooms[lo - 1] >= written)
            --lo;
        fill(fill, lo, i);
        i = lo;
    }
}

reference run_general(const one_case &c, const target &t) {
    reference r;
    // One state for every call: CP949 keeps no state, and a writer's record
    // settles alike under both loops in their first call, the same for both.
    state st(t.from, t.to, c.flags);
    r.ample = convert_once(st.get(), c.in, 6 * c.in.size() + 64, _generic_iconv);
    general_calls(st.get(), c.in, c.rooms, r);
    for (const streaming &s : streamings)
        if (!s.local || c.local_streams)
            r.streams.push_back(convert_streaming(st.get(), c.in, s.chunk, s.room, true));
    return r;
}

// The first difference between the bound loop's calls and the general
// loop's, empty when there is none; each call is compared as it is made.
std::string difference(const one_case &c, const target &t, const reference &want) {
    state st(t.from, t.to, c.flags);
    const auto differ = [](const std::string &where, const auto &got, const auto &general) {
        return where + "\n bound:   " + show(got) + "\n general: " + show(general);
    };
    const call_result ample = convert_once(st.get(), c.in, 6 * c.in.size() + 64, t.bound);
    if (!same(ample, want.ample)) return differ("ample room", ample, want.ample);
    call_result got{};
    for (size_t i = 0; i < c.rooms.size(); ++i) {
        convert_once(got, st.get(), c.in, c.rooms[i], t.bound);
        const call_result &general = want.distinct[want.at_room[i]];
        if (!same(got, general)) return differ("room " + std::to_string(c.rooms[i]), got, general);
    }
    for (size_t i = 0, k = 0; i < std::size(streamings); ++i) {
        const streaming &s = streamings[i];
        if (s.local && !c.local_streams) continue;
        const stream_result run = convert_streaming(st.get(), c.in, s.chunk, s.room, true, t.bound);
        if (!same(run, want.streams[k]))
            return differ("chunk " + std::to_string(s.chunk) + " room " + std::to_string(s.room),
                          run, want.streams[k]);
        ++k;
    }
    return {};
}

// Output rooms for an input whose whole output is `full` bytes, with the
// special's output from `from` to `to`: the smallest, those that end around
// the special and at the end, and every 31st, shifted with the special's
// place `at` so that over the places every distance between the special and
// the room's end is tried (7 per place: 31 is prime to 7 less any unit
// size).  A room that ends in the background before the special is the same
// case for every place, as the input up to it is.
std::vector<size_t> rooms_for(size_t full, size_t from, size_t to, size_t at) {
    std::vector<size_t> rooms;
    for (size_t r = 0; r <= full + 8; ++r)
        if (r < 12 || r + 12 > full || (r + 12 > from && r < to + 12) || r % 31 == 7 * at % 31)
            rooms.push_back(r);
    return rooms;
}

class BulkRun : public ::testing::TestWithParam<target> {};

// The levels that can make a difference to a pair: without a bulk run the
// engine's steps convert it whatever the level, so one level is the pair.
std::vector<simd_level> levels_for(const target &t) {
    if (t.has_run) return simd_levels();
    return {simd_best_level()};
}

std::vector<bulk_pair> tested_pairs();

// Whether the pair's writer is a form with a mark whose plain form, written
// by the same writer once the mark is out, is tested from the same source.
bool plain_twin_tested(const target &t) {
    if (!t.marked) return false;
    for (const bulk_pair &p : tested_pairs())
        if (!p.marked && p.run_writer != nullptr && *p.run_writer == *t.run_writer &&
            std::string(p.from_name) == t.from_name)
            return true;
    return false;
}

TEST_P(BulkRun, EveryLevelIsTheGeneralLoopWhereverARunEnds) {
    const target &t = GetParam();
    const std::vector<simd_level> levels = levels_for(t);
    // The mark goes out in each input's first call, on the state all calls
    // share: a marked form's later calls are its plain twin's run, tried at
    // every room there.
    const bool first_call_only = plain_twin_tested(t);
    for (const auto &any : backgrounds) {
        const std::vector<bytes> &bg = background_for(t, any);
        for (const bytes &special : specials) {
            for (size_t at = 0; at <= 72; ++at) {
                const bytes before = prefix(bg, at);
                const bytes head = before + special;
                // The tail is long enough for every block that holds the
                // special (the largest is 64 bytes) to be read with room to
                // look past it.
                for (const bytes &in : {head, head + prefix(bg, 136)}) {
                    bool clean = true;
                    for (int flags : {0, HEX_ILLEGAL}) {
                        // A behaviour for illegal input changes nothing
                        // where all converts cleanly.
                        if (flags != 0 && clean) continue;
                        one_case c{in, flags, {}, at < 8};
                        {
                            state g(t.from, t.to, flags);
                            const auto out = [&](const bytes &b) {
                                const call_result r = convert_once(g.get(), b, 6 * in.size() + 64);
                                clean &= r.ret == 0;
                                return r.out.size();
                            };
                            c.rooms = rooms_for(out(in), out(before), out(head), at);
                            if (first_call_only) c.rooms.clear();
                        }
                        const reference want = run_general(c, t);
                        for (simd_level level : levels) {
                            const forced_simd_level use(level);
                            const std::string diff = difference(c, t, want);
                            ASSERT_TRUE(diff.empty()) << name_of(level) << " [" << hex(in)
                                                      << "] flags " << flags << ": " << diff;
                        }
                    }
                }
            }
        }
    }
}

// The two-byte characters of each edition: MS-CP949's table and
// user-defined rows; WINDOWS-949's the same and the euro and registered
// signs; KS X 1001's 2,350 Hangul, 4,888 hanja and 988 other characters
// (those two signs among them).
size_t pairs_of(const std::string &edition) {
    if (edition == "EUC-KR") return 2350 + 4888 + 988;
    return UHANG_UNI_TBL_LEN + 188 + (edition == "WINDOWS-949" ? 2 : 0);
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
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const bytes pair = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            if (one_character(t.from, pair)) {
                all = all + pair;
                ++pairs;
            }
        }
    ASSERT_EQ(pairs, pairs_of(t.from_name));
    const bytes shifted = bytes{'a'} + all;
    for (simd_level level : levels_for(t)) {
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
// Only a pair with a bulk run has levels to compare.
class BulkRunLevels : public ::testing::TestWithParam<target> {};

TEST_P(BulkRunLevels, LongAsciiAtEveryAlignmentIsThePortableLevels) {
    const target &t = GetParam();
    bytes in((size_t{5} << 20) + 77);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>('a' + i % 26);
    in = in + bytes{0xB0, 0xA1, ' ', 'x', 0x00, 'y', 0x80};
    const size_t room = 4 * in.size() + 64;
    call_result want;
    {
        const forced_simd_level use(simd_level::scalar);
        state st(t.from, t.to);
        want = convert_once_aligned(st.get(), in, room, 0, t.bound);
    }
    ASSERT_EQ(want.err, EILSEQ);
    ASSERT_EQ(want.consumed, in.size() - 1) << "stops at the illegal byte";
    // Every level at every alignment, the portable one too, gives the same
    // as the portable level at the first; the bytes are compared where the
    // call wrote them, and the call made again to say how it differs.
    for (size_t align : {0, 1, 2, 3, 4, 12, 16, 28, 31})
        for (simd_level level : simd_levels()) {
            if (level == simd_level::scalar && align == 0) continue;
            const forced_simd_level use(level);
            state st(t.from, t.to);
            if (convert_once_aligned_gives(st.get(), in, room, align, t.bound, want)) continue;
            state again(t.from, t.to);
            FAIL() << name_of(level) << " align " << align << ": "
                   << same_call(convert_once_aligned(again.get(), in, room, align, t.bound), want)
                          .message();
        }
}

// Every pair from MS-CP949; from WINDOWS-949 and EUC-KR, whose runs differ
// only in the blocks they leave to the step (a test on the input, whatever
// the target writes), UTF-8, written by form, and for EUC-KR also UTF-16LE,
// written by value.
std::vector<bulk_pair> tested_pairs() {
    std::vector<bulk_pair> out;
    for (const bulk_pair &p : bulk_pairs()) {
        const std::string from = p.from_name, to = p.name;
        if (from == "MS-CP949" || to == "UTF-8" || (from == "EUC-KR" && to == "UTF-16LE"))
            out.push_back(p);
    }
    return out;
}

const auto pair_name = [](const auto &info) { return readable_name(info.param.label); };
INSTANTIATE_TEST_SUITE_P(Pairs, BulkRun, ::testing::ValuesIn(tested_pairs()), pair_name);

std::vector<bulk_pair> pairs_with_runs() {
    std::vector<bulk_pair> out;
    for (const bulk_pair &p : tested_pairs())
        if (p.has_run) out.push_back(p);
    return out;
}
INSTANTIATE_TEST_SUITE_P(Pairs, BulkRunLevels, ::testing::ValuesIn(pairs_with_runs()), pair_name);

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
