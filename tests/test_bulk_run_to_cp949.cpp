// The bulk run of every pair towards MS-CP949 (and towards WINDOWS-949 and
// EUC-KR), at every SIMD level, against
// the engine's general loop on the same state: what ends a run (NUL, values
// without a code, ill-formed and cut-short forms, marks, surrogates, values
// beyond the Basic Multilingual Plane) is put at every character position
// of the first block of the widest level, across the second's edge and at the end of the input,
// on backgrounds of ASCII, Hangul and mixed text, and converted in one call
// with ample room, with the room ending around the special, and in small
// pieces.  Whatever a level does, the results, errno, bytes and positions
// must be the general loop's.
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bulk/ascii_narrow.h"
#include "bulk/simd_level.h"
#include "bulk/utf8_buffered.h"
#include "encodings/cp949_reverse.h"
#include "support/bulk_pairs.h"
#include "test_support.h"

namespace {

using source = bulk_pair_to_cp949;

// Values a background is made of, cycled.
const std::vector<uint32_t> backgrounds[] = {
    {'a', 'b', 'z', ' ', '~', '0'},             // ASCII
    {0xAC00, 0xD7A3, 0xAC02, 0xB098, 0xD55C},   // Hangul, coded in either area
    {0xAC00, ' ', 0xD55C, 0xAE00, '.', 0x3000}, // Korean text
    {0xAC00, 'a', 0x00B0, 0xB098, ' ', 0x0411, 0x00A1, 0x4E00, '1', 0x03C9}, // every length
    {0xD55C, 'l', 'i', 'b', '-', '1', '.', 0xAE00, ' ', 'h', 't', 't',    'p', 's', ':', '/', '/',
     'e',    'x', 'a', 'm', 'p', 'l', 'e', '.',    'o', 'r', 'g', 0x4E00, 'w', 'o', 'r', 'd', 's'},
};

// Hangul that KS X 1001 has, in place of a background that the target
// cannot write throughout (EUC-KR lacks the extension Hangul).
const std::vector<uint32_t> ks_hangul = {0xAC00, 0xD79D, 0xAC01, 0xB098, 0xD55C};
const std::vector<uint32_t> &background_for(const source &s, const std::vector<uint32_t> &bg) {
    for (uint32_t v : bg)
        if (s.index[v] == 0 && v != 0) return ks_hangul;
    return bg;
}

// Values put into a background: each ends a run, or is a plain character of
// a kind the run treats apart.
const uint32_t special_values[] = {
    0x0000,
    0x007F,
    0x0080,
    0x00A1,
    0x20AC,
    0x00AE,
    0xF700,
    0xF7BB,
    0xF7BC,
    0xFEFF,
    0xFFFE,
    0xFFFF,
    0xD800,
    0xDC00,
    0x10000,
    0x1F600,
    0x110000,
    0x4E00,
    0x3131,
    0x0800,
    0x07FF,
    0x1AC00,
    // where the editions differ: the user-defined rows of WINDOWS-949 and
    // the extension Hangul, which EUC-KR lacks
    0xE000,
    0xE0BB,
    0xE0BC,
    0xAC02,
    0xD7A2,
};

// Ill-formed UTF-8: a lone continuation, overlong forms (of NUL and of
// 'A', whose value has a code), a cut-short form, an encoded surrogate and
// bytes that begin nothing.
const bytes utf8_specials[] = {
    {0x80},
    {0xC0, 0x80},
    {0xC1, 0xBF},
    {0xC1, 0x81},
    {0xE0, 0x81, 0x81},
    {0xF0, 0x80, 0x81, 0x81},
    {0xE0, 0x80, 0x80},
    {0xE0, 0xA0},
    {0xED, 0xA0, 0x80},
    {0xF0, 0x9F, 0x98, 0x80},
    {0xF4, 0x90, 0x80, 0x80},
    {0xFF},
    {0xEA, 0xB0},
    {0xE0, 0x9F, 0xBF}, // the highest overlong three-byte form
    {0xED, 0xBF, 0xBF}, // the last surrogate
    {0xEF, 0xBF, 0xBF}, // U+FFFF, the last value of the index
    {0xC2},
    {0xC2, 0x41},
    {0xE1, 0x80, 0x41},
    {0xF5, 0x80, 0x80, 0x80},
    {0x80, 0x80},
};

bytes form_of(const source &s, const std::vector<uint32_t> &values) {
    bytes out;
    for (uint32_t v : values) {
        const bytes f = s.form(v);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The first `n` values of the background, cycled.
std::vector<uint32_t> prefix(const std::vector<uint32_t> &bg, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(bg[i % bg.size()]);
    return out;
}

bool same(const call_result &a, const call_result &b) {
    return a.ret == b.ret && a.err == b.err && a.out == b.out && a.consumed == b.consumed;
}

::testing::AssertionResult same_call(const call_result &got, const call_result &want) {
    if (same(got, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "bound: ret " << static_cast<long long>(got.ret) << " errno " << got.err
           << " consumed " << got.consumed << " [" << hex(got.out) << "]\n general: ret "
           << static_cast<long long>(want.ret) << " errno " << want.err << " consumed "
           << want.consumed << " [" << hex(want.out) << "]";
}

// `head_out`: output bytes before the special, around which the room ends.
// The general loop's calls are made once and held against every level's.
// `more_rooms`: fractions of the full output, in 1/1024, to end the room at
// as well.
void compare(const source &s, const bytes &in, size_t head_out,
             const std::vector<simd_level> &levels, const std::vector<size_t> &more_rooms = {}) {
    const size_t ample = 2 * in.size() + 64;
    std::vector<size_t> rooms = {ample};
    std::vector<call_result> want;
    state g(s.from, s.to);
    want.push_back(convert_once(g.get(), in, ample, _generic_iconv));
    const size_t full = want[0].out.size();
    for (size_t room :
         {size_t{0}, size_t{1}, head_out, head_out + 1, head_out + 2, full - (full == 0 ? 0 : 1)}) {
        if (room > 0 && room - 1 > head_out + 2) continue;
        rooms.push_back(room);
        want.push_back(convert_once(g.get(), in, room, _generic_iconv));
    }
    for (size_t part : more_rooms) {
        rooms.push_back(full * part / 1024);
        want.push_back(convert_once(g.get(), in, rooms.back(), _generic_iconv));
    }
    state sg(s.from, s.to);
    const stream_result exp = convert_streaming(sg.get(), in, 7, 5, true);
    for (simd_level level : levels) {
        const forced_simd_level use(level);
        state b(s.from, s.to);
        for (size_t i = 0; i < rooms.size(); ++i)
            ASSERT_TRUE(same_call(convert_once(b.get(), in, rooms[i], s.bound), want[i]))
                << name_of(level) << " room " << rooms[i];
        state sb(s.from, s.to);
        const stream_result got = convert_streaming(sb.get(), in, 7, 5, true, s.bound);
        ASSERT_TRUE(got.out == exp.out && got.err == exp.err && got.offset == exp.offset)
            << name_of(level) << " in pieces: [" << hex(got.out) << "] vs [" << hex(exp.out) << "]";
    }
}

// Every position in the first block of the widest level (32 units) and
// across the edge of the second.
std::vector<size_t> positions() {
    std::vector<size_t> out;
    for (size_t at = 0; at <= 33; ++at)
        out.push_back(at);
    for (size_t at = 62; at <= 66; ++at)
        out.push_back(at);
    return out;
}

class BulkRunToCp949 : public ::testing::TestWithParam<source> {};

TEST_P(BulkRunToCp949, EveryLevelIsTheGeneralLoopWhereverARunEnds) {
    const source &s = GetParam();
    std::vector<bytes> specials;
    for (uint32_t v : special_values)
        specials.push_back(s.form(v));
    if (std::string(s.name) == "UTF-8")
        specials.insert(specials.end(), std::begin(utf8_specials), std::end(utf8_specials));
    const std::vector<simd_level> levels = simd_levels();
    for (const auto &any : backgrounds) {
        const std::vector<uint32_t> &bg = background_for(s, any);
        const bytes tail = form_of(s, prefix(bg, 70));
        for (const bytes &special : specials) {
            for (size_t at : positions()) {
                const std::vector<uint32_t> head = prefix(bg, at);
                size_t head_out = 0;
                for (uint32_t v : head)
                    head_out += v < 0x80 ? 1 : 2;
                const bytes start = s.start + form_of(s, head) + special;
                for (const bytes &in : {start, start + tail}) {
                    compare(s, in, head_out, levels);
                    if (HasFatalFailure()) FAIL() << "[" << hex(in) << "]";
                }
            }
        }
    }
}

// Plain characters of one, two and three bytes in UTF-8.
const std::vector<uint32_t> pools[] = {
    {'a', 'Z', ' ', '.', '0', '~'},
    {0x00A1, 0x00B0, 0x0391, 0x0411, 0x03C9},
    {0xAC00, 0xD7A3, 0x4E00, 0x3000, 0x2026, 0x3131, 0xFF01},
};

const source &utf8_to_ms_cp949() {
    for (const source &s : bulk_pairs_to_cp949())
        if (std::string(s.name) == "UTF-8" && s.index == cp949_reverse_index) return s;
    throw std::logic_error("no pair from UTF-8 to MS-CP949");
}

// Random mixes of one-, two- and three-byte UTF-8 forms, each with one
// special (of those above) at a random place, so that blocks of mixed text
// meet every pattern of character starts and every kind of form that is not
// plain at every place in them.
TEST(BulkRunToCp949Utf8, RandomMixesAtEveryLevel) {
    const source *utf8 = &utf8_to_ms_cp949();
    for (const auto &pool : pools)
        for (uint32_t v : pool)
            ASSERT_NE(cp949_code_of(v), 0u) << v;
    std::vector<bytes> specials(std::begin(utf8_specials), std::end(utf8_specials));
    for (uint32_t v : special_values)
        specials.push_back(utf8->form(v));
    const std::vector<simd_level> levels = simd_levels();
    std::mt19937 gen(949);
    std::bitset<256> patterns;  // starts among the first eight bytes
    std::bitset<16> special_at; // specials at each byte of the first block
    for (int round = 0; round < 6000; ++round) {
        bytes in;
        const size_t chars = 24 + gen() % 24, at = gen() % chars;
        const bytes &special = specials[gen() % specials.size()];
        for (size_t i = 0; i < chars; ++i) {
            if (i == at) {
                if (in.size() < 16) special_at.set(in.size());
                in = in + special;
            }
            const auto &pool = pools[gen() % 3];
            in = in + utf8->form(pool[gen() % pool.size()]);
        }
        if (round % 7 == 0) in.resize(in.size() - gen() % 3); // perhaps cut short
        unsigned starts = 0;
        for (size_t i = 0; i < 8 && i < in.size(); ++i)
            starts |= unsigned{(in[i] & 0xC0) != 0x80} << i;
        patterns.set(starts);
        compare(*utf8, in, in.size() / 2, levels);
        if (HasFatalFailure()) FAIL() << "[" << hex(in) << "]";
    }
    // Every pattern of starts that well-formed text makes (one at 0, never
    // three bytes in a row without one) was met, and a special at every byte.
    for (unsigned m = 0; m < 256; ++m) {
        const bool possible = (m & 1) != 0 && (~m & ~m >> 1 & ~m >> 2 & 0x3Fu) == 0;
        if (possible) {
            EXPECT_TRUE(patterns.test(m)) << "starts " << m;
        }
    }
    EXPECT_TRUE(special_at.all()) << special_at;
}

// Whether `form` is one UTF-8 form of one to three bytes, not overlong
// (encoded surrogates included), which the buffered blocks decode.
bool decodable(const bytes &form) {
    const auto cont = [&](size_t i) { return (form[i] & 0xC0) == 0x80; };
    switch (form.size()) {
    case 1: return form[0] < 0x80;
    case 2: return form[0] >= 0xC2 && form[0] <= 0xDF && cont(1);
    case 3:
        return (form[0] & 0xF0) == 0xE0 && cont(1) && cont(2) &&
               (form[0] != 0xE0 || form[1] >= 0xA0);
    default: return false;
    }
}

// Where a character that the run does not write plainly stopped a
// buffered block that began at the start of the input: at which value of
// its buffer (decoded, without a code) and in which of its chunks (not
// decoded).
struct buffered_stops {
    std::bitset<256> at_value;
    std::bitset<8> in_chunk;
};

#if defined(__x86_64__)
// At the AVX2 level, one buffered block of the most chunks from the start
// of `in` (UTF-8, towards MS-CP949 by `s`), which holds one character that is not plain at `at`: it
// must write what the general loop writes for what it takes, and stop right before that character
// if it starts in the block's first chunk_bytes * max_chunks bytes, as the character `index` of its
// buffer; records where.
void check_block(const source &s, const bytes &in, size_t at, size_t index, bool decoded,
                 buffered_stops &seen) {
    using namespace utf8_buffered;
    if (simd_best_level() < simd_level::avx2 || in.size() < max_chunks * chunk_in) return;
    std::vector<unsigned char> room(max_chunks * chunk_out);
    const unsigned char *p = in.data();
    unsigned char *o = room.data();
    block<cp949_reverse_index, max_chunks>(utf8_decode::constants_at(), p, o);
    const auto took = static_cast<size_t>(p - in.data());
    state g(s.from, s.to);
    const bytes head(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(took));
    const call_result want = convert_once(g.get(), head, 2 * took + 64, _generic_iconv);
    ASSERT_TRUE(want.ret == 0 && want.consumed == took && want.out == bytes(room.data(), o))
        << "the block took " << took << " bytes";
    if (at >= max_chunks * utf8_decode::chunk_bytes) {
        ASSERT_GE(took, max_chunks * utf8_decode::chunk_bytes);
        return;
    }
    ASSERT_EQ(took, at) << "index " << index;
    if (decoded)
        seen.at_value.set(index);
    else
        seen.in_chunk.set(at / utf8_decode::chunk_bytes);
}
#endif

// Long mixes of plain one-, two- and three-byte forms with one character
// that is not plain at the character place i, for every i up to the values
// a buffered block of mixed text holds: the buffered blocks (chunks of 32
// bytes decoded into a buffer of values, the index read for the buffer
// sixteen values at a time) meet a value without a code at every place of
// their buffer and a form they do not decode in every chunk, with the room
// ending at places near the end of the output too.  Every level must be the
// general loop.
TEST(BulkRunToCp949Utf8, BufferedBlocksAtEveryLevel) {
    const source &utf8 = utf8_to_ms_cp949();
    std::vector<bytes> decoded, undecoded; // not plain either way
    for (uint32_t v : special_values) {
        const bytes form = utf8.form(v);
        if (!decodable(form))
            undecoded.push_back(form);
        else if (v == 0 || cp949_code_of(v) == 0)
            decoded.push_back(form);
    }
    for (const bytes &form : utf8_specials)
        (decodable(form) ? decoded : undecoded).push_back(form);
    ASSERT_GE(decoded.size(), 5u);
    ASSERT_GE(undecoded.size(), 10u);
    const std::vector<simd_level> levels = simd_levels();
    std::mt19937 gen(9490);
    buffered_stops seen;
    for (size_t index = 0; index < 256; ++index) {
        for (const bool is_decoded : {true, false}) {
            const auto &kind = is_decoded ? decoded : undecoded;
            const bytes &special = kind[(index + gen()) % kind.size()];
            // Mostly ASCII where many characters come before it, so that
            // they fit in a block.
            const unsigned ascii = index < 64    ? 2 + gen() % 4
                                   : index < 128 ? 6
                                   : index < 192 ? 7
                                                 : 8;
            bytes in;
            size_t head_out = 0;
            for (size_t i = 0; i < index; ++i) {
                const auto &pool = pools[gen() % 8 < ascii ? 0 : 1 + gen() % 2];
                const uint32_t v = pool[gen() % pool.size()];
                in = in + utf8.form(v);
                head_out += v < 0x80 ? 1 : 2;
            }
            const size_t at = in.size();
            in = in + special;
            for (size_t end = 300 + gen() % 200; in.size() < end;) {
                const auto &pool = pools[gen() % 3];
                in = in + utf8.form(pool[gen() % pool.size()]);
            }
#if defined(__x86_64__)
            check_block(utf8, in, at, index, is_decoded, seen);
            if (HasFatalFailure()) FAIL() << "[" << hex(in) << "]";
#endif
            compare(utf8, in, head_out, levels, {gen() % 1024, 1000 + gen() % 24});
            if (HasFatalFailure()) FAIL() << "[" << hex(in) << "]";
        }
    }
#if defined(__x86_64__)
    if (simd_best_level() >= simd_level::avx2) {
        // Every place of the buffer that the characters before it can
        // reach (up to 255 ASCII characters in its 256 bytes) and every chunk.
        EXPECT_TRUE(seen.at_value.all()) << seen.at_value;
        EXPECT_TRUE(seen.in_chunk.all()) << seen.in_chunk;
    }
#endif
}

// Every value that has a code, in order, and again shifted by one ASCII
// character, so that each goes through the index and every kind of block.
TEST_P(BulkRunToCp949, EveryCodeAtEveryLevel) {
    const source &s = GetParam();
    std::vector<uint32_t> all;
    for (uint32_t v = 1; v < CP949_REVERSE_LEN; ++v)
        if (s.index[v] != 0) all.push_back(v);
    const bytes plain = s.start + form_of(s, all),
                shifted = s.start + s.form('a') + form_of(s, all);
    for (simd_level level : simd_levels()) {
        const forced_simd_level use(level);
        for (const bytes *in : {&plain, &shifted}) {
            state g(s.from, s.to), b(s.from, s.to);
            const call_result want =
                convert_once(g.get(), *in, 2 * in->size() + 64, _generic_iconv);
            ASSERT_EQ(want.ret, 0u);
            ASSERT_TRUE(same_call(convert_once(b.get(), *in, 2 * in->size() + 64, s.bound), want))
                << name_of(level);
        }
    }
}

// Long ASCII, which a level may narrow past the caches once enough of it is
// left, into an aligned and an unaligned output: a plain character ends the first
// stretch after the stores past the caches have begun and another begins
// after it; the room ends in the second stretch or after the end.  The
// same as the portable level, whose blocks the test above holds against the
// general loop.
TEST(BulkRunToCp949Long, LongAsciiPastTheCachesIsThePortableLevels) {
    for (const source &s : bulk_pairs_to_cp949()) {
        if (s.index != cp949_reverse_index || !s.start.empty()) continue;
        const size_t chars = stream_from + 4096 + 77, plain_at = stream_after + 1000 + 7;
        bytes letters[27];
        for (size_t i = 0; i < 26; ++i)
            letters[i] = s.form('a' + static_cast<uint32_t>(i));
        letters[26] = s.form(0xAC00);
        bytes in;
        in.reserve(chars * letters[0].size() + 8);
        for (size_t i = 0; i < chars; ++i) {
            const bytes &f = letters[i == plain_at ? 26 : i % 26];
            in.insert(in.end(), f.begin(), f.end());
        }
        in = in + s.form(0xDC00); // a lone surrogate, illegal: the run ends before it
        for (size_t room : {chars + 64, stream_from + 2000}) {
            call_result want;
            {
                const forced_simd_level use(simd_level::scalar);
                state st(s.from, s.to);
                want = convert_once_aligned(st.get(), in, room, 0, s.bound);
            }
            ASSERT_GE(want.out.size(), stream_from) << s.name;
            for (size_t align : {0, 17})
                for (simd_level level : simd_levels()) {
                    if (level == simd_level::scalar && align == 0) continue;
                    const forced_simd_level use(level);
                    state st(s.from, s.to);
                    if (convert_once_aligned_gives(st.get(), in, room, align, s.bound, want))
                        continue;
                    state again(s.from, s.to);
                    FAIL() << s.name << " " << name_of(level) << " align " << align << " room "
                           << room << ": "
                           << same_call(convert_once_aligned(again.get(), in, room, align, s.bound),
                                        want)
                                  .message();
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, BulkRunToCp949,
                         ::testing::ValuesIn(bulk_pairs_to_cp949().begin(),
                                             bulk_pairs_to_cp949().end()),
                         [](const auto &info) { return readable_name(info.param.label); });

} // namespace
