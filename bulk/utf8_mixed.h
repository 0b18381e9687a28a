/* UTF-8 of mixed text (ASCII, two- and three-byte forms in any order)
 * decoded and written to a code page sixteen character positions at a time
 * with AVX2, for the bulk run towards CP949 (to_cp949_run.h).  One block:
 *   - classifies the 32 bytes at p, finds where characters start (every byte
 *     that is not a continuation byte) and checks that each form starting in
 *     the first 16 bytes is well-formed and complete: a lead byte followed by
 *     exactly its continuation bytes, no C0, C1 or F0-FF, no overlong E0;
 *   - gathers each character's lead byte and next two bytes into a 16-bit
 *     lane by a shuffle chosen by the eight start bits of each half (bytes
 *     0-15 for the characters starting at 0-7, bytes 8-23 for those at 8-15),
 *     and decodes all lanes at once;
 *   - reads each value's entry of the reverse index (one load per character,
 *     by a gather) and packs the one- and two-byte entries together by a
 *     shuffle chosen by which entries have two bytes.
 * Anything else (four-byte forms, ill-formed or cut-short forms, an encoded
 * surrogate or U+FFFF, NUL, a value without a code) fails the whole block
 * with nothing moved, and the run's character-at-a-time path takes it. */
#ifndef UTF8_MIXED_H
#define UTF8_MIXED_H

#include <cstddef>
#include <cstdint>

#include "bulk/index_gather.h"
#include "bulk/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace utf8_mixed {

using index_gather::all;
using index_gather::bits;

struct shuffle_tables {
    // By the start bits of eight positions: per character, in order, its
    // second byte (low) and lead byte (high) ...
    alignas(64) unsigned char lead_pair[256][16];
    // ... and its third byte (low); lanes past the last character get zero.
    alignas(64) unsigned char third[256][16];
};

constexpr shuffle_tables make_shuffle_tables() {
    shuffle_tables t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned lane = 0;
        for (unsigned i = 0; i < 16; ++i)
            t.lead_pair[m][i] = t.third[m][i] = 0x80;
        for (unsigned at = 0; at < 8; ++at) {
            if (m >> at & 1) {
                t.lead_pair[m][2 * lane] = static_cast<unsigned char>(at + 1);
                t.lead_pair[m][2 * lane + 1] = static_cast<unsigned char>(at);
                t.third[m][2 * lane] = static_cast<unsigned char>(at + 2);
                ++lane;
            }
        }
    }
    return t;
}

inline constexpr shuffle_tables tables = make_shuffle_tables();

// Bytes a block may read at p, and output bytes it may store at o.
inline constexpr size_t block_in = 32, block_out = 32;

[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i two_rows(const unsigned char (*rows)[16],
                                                          unsigned low, unsigned high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(rows[high]),
                               reinterpret_cast<const __m128i *>(rows[low]));
}

// A mask of the bytes of x from `lowest` up, as signed bytes.
template <signed char Lowest>
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t at_least(__m256i x) {
    return bits(_mm256_cmpgt_epi8(x, all<signed char, Lowest - 1>()));
}

// Bit i set where byte i of the 32 at p starts a character; 0 where a form
// that starts in the first 16 is not well-formed and complete within them
// and the two bytes after.
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t starts(__m256i x) {
    const uint32_t high = bits(x);                                             // bytes from 0x80
    const uint32_t cont = bits(_mm256_cmpgt_epi8(all<signed char, -64>(), x)); // 0x80-0xBF
    const uint32_t from_c2 = at_least<-62>(x) & high, from_e0 = at_least<-32>(x) & high;
    const uint32_t from_f0 = at_least<-16>(x) & high;
    const uint32_t low_cont = bits(_mm256_cmpgt_epi8(all<signed char, -96>(), x)); // 0x80-0x9F
    const uint32_t e0 = bits(_mm256_cmpeq_epi8(x, all<signed char, -32>()));
    const uint32_t lead = from_c2 & ~from_f0, lead3 = from_e0 & ~from_f0;
    const uint32_t wrong_lead = (high & ~cont & ~from_c2) | from_f0;
    const uint32_t wrong = (wrong_lead & 0xFFFFu) | ((cont ^ (lead << 1 | lead3 << 2)) & 0x3FFFFu) |
                           ((e0 & 0xFFFFu) << 1 & low_cont);
    return wrong == 0 ? ~cont : 0;
}

// The values of the characters starting in the first 16 bytes, those
// starting at 0-7 in the low half and those at 8-15 in the high one, from
// the front of each; lanes past the last are 0.
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i values(const unsigned char *p, unsigned m0,
                                                        unsigned m1) {
    const __m256i in = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + 8),
                                           reinterpret_cast<const __m128i *>(p));
    const __m256i a = _mm256_shuffle_epi8(in, two_rows(tables.lead_pair, m0, m1));
    const __m256i b = _mm256_shuffle_epi8(in, two_rows(tables.third, m0, m1));
    const __m256i six = _mm256_and_si256(a, all<short, 0x3F>());
    const __m256i one = _mm256_srli_epi16(a, 8);
    const __m256i two =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(a, 2), all<short, 0x07C0>()), six);
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(a, 4), all<short, -0x1000>()),
                        _mm256_slli_epi16(six, 6)),
        _mm256_and_si256(b, all<short, 0x3F>()));
    // A lane's lead byte from 0x80 leads two bytes or more, from 0xE0 three.
    const __m256i is_multi = _mm256_srai_epi16(a, 15);
    const __m256i is_three = _mm256_cmpeq_epi16(_mm256_srai_epi16(a, 13), all<short, -1>());
    __m256i v = _mm256_blendv_epi8(_mm256_blendv_epi8(one, two, is_multi), three, is_three);
    // U+FFFF, whose entry is the index's last, as 0: the gather reads four bytes.
    return _mm256_andnot_si256(_mm256_cmpeq_epi16(v, all<short, -1>()), v);
}

// Converts the characters that start in the 32 bytes at p (readable) before
// byte 16, into the 32 bytes of room at o, and moves both on; false, with
// nothing moved, where any is not plain.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline bool block(const unsigned char *&p, unsigned char *&o) {
    const uint32_t s = starts(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    if (s == 0) return false;
    const unsigned m0 = s & 0xFFu, m1 = s >> 8 & 0xFFu;
    const __m256i v = values(p, m0, m1);
    const unsigned n0 = static_cast<unsigned>(__builtin_popcount(m0));
    const unsigned n1 = static_cast<unsigned>(__builtin_popcount(m1));
    if (!index_gather::put_sixteen<Index>(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), n0,
                                          n1, o))
        return false;
    p += 16 + _tzcnt_u32(s >> 16 | 4u);
    return true;
}

} // namespace utf8_mixed

#endif
#endif
