/* UTF-8 of one-, two- and three-byte forms decoded to 16-bit values 32 bytes
 * at a time with AVX2, for the buffered blocks of the bulk run towards CP949
 * (utf8_buffered.h).  One chunk:
 *   - classifies the 32 bytes at p and the two after (read as the loads at
 *     p + 1 and p + 2, which the decoding needs anyway) and finds the first
 *     character that starts in the 32 and is not a plain form: a byte that
 *     begins nothing (a continuation byte no lead claims, C0, C1, F0-FF), a
 *     lead without its continuation bytes, an overlong E0 form;
 *   - decodes a value at every byte position, as if a character started
 *     there, the even positions from the load at p and the odd ones from the
 *     load at p + 1, each 16-bit lane holding the lead byte and the next;
 *   - keeps the values of the characters that start before the first that
 *     is not plain, eight positions at a time by a shuffle chosen by their
 *     start bits, stored one after the other.
 * An encoded surrogate passes as its value and U+FFFF as U+FFFE, none of which
 * has a code: the gathers that read the values stop at them. */
#ifndef UTF8_DECODE_H
#define UTF8_DECODE_H

#include <cstddef>
#include <cstdint>

#include "bulk/index_gather.h"
#include "bulk/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace utf8_decode {

using index_gather::bits;

// Constants built in registers: the chunk's loop keeps them there.
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i bytes_of(signed char v) {
    return _mm256_set1_epi8(v);
}
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i lanes_of(short v) {
    return _mm256_set1_epi16(v);
}

// By the start bits of eight positions: the 16-bit lanes of the positions
// whose bit is set, packed to the front, and zeros after them.
struct compress_table {
    alignas(64) unsigned char row[256][16];
};
constexpr compress_table make_compress_table() {
    compress_table t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned lane = 0;
        for (unsigned i = 0; i < 16; ++i)
            t.row[m][i] = 0x80;
        for (unsigned at = 0; at < 8; ++at) {
            if (m >> at & 1) {
                t.row[m][2 * lane] = static_cast<unsigned char>(2 * at);
                t.row[m][2 * lane + 1] = static_cast<unsigned char>(2 * at + 1);
                ++lane;
            }
        }
    }
    return t;
}
inline constexpr compress_table compress = make_compress_table();

// Bytes a chunk may read at p, bytes it covers, and values it may store
// (eight 16-bit lanes from its last value on).
inline constexpr size_t chunk_read = 34, chunk_bytes = 32, chunk_store = 40;

// Which of the 32 positions start a character to take, and how many bytes
// the chunk takes: from 32 up where every character that starts in the 32
// is taken (past 32 for a form that ends beyond them), below 32 where the
// first that is not plain starts.
struct chunk_plan {
    uint32_t take;
    uint32_t next;
};

// x: the 32 bytes at p, x1 and x2 those at p + 1 and p + 2.
[[gnu::target(SIMD_AVX2_TARGET)]] inline chunk_plan plan(__m256i x, __m256i x1, __m256i x2) {
    const __m256i y = _mm256_xor_si256(x, bytes_of(-128)); // bytes in unsigned order
    // Not a continuation byte (80-BF): the byte, the one after, the one two after.
    const __m256i start = _mm256_cmpgt_epi8(x, bytes_of(-65));
    const __m256i start1 = _mm256_cmpgt_epi8(x1, bytes_of(-65));
    const __m256i start2 = _mm256_cmpgt_epi8(x2, bytes_of(-65));
    const __m256i from_c0 = _mm256_cmpgt_epi8(y, bytes_of(0x3F));
    const __m256i from_c2 = _mm256_cmpgt_epi8(y, bytes_of(0x41));
    const __m256i from_e0 = _mm256_cmpgt_epi8(y, bytes_of(0x5F));
    const __m256i from_f0 = _mm256_cmpgt_epi8(y, bytes_of(0x6F));
    // E0 followed by 80-9F: a value below U+0800 in three bytes.
    const __m256i overlong = _mm256_andnot_si256(_mm256_cmpgt_epi8(x1, bytes_of(-97)),
                                                 _mm256_cmpeq_epi8(x, bytes_of(-32)));
    // A lead without its continuation bytes (from F0 up too, wrong anyway),
    // C0 or C1, F0-FF, an overlong form.
    const __m256i wrong_here = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(start1, from_c2), _mm256_and_si256(start2, from_e0)),
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(from_c2, from_c0), from_f0), overlong));
    const uint32_t starts = bits(start), lead = bits(from_c2), lead3 = bits(from_e0);
    // And a continuation byte that no lead before it claims; the leads
    // from F0 up that claim some are wrong before them.
    const uint32_t wrong = bits(wrong_here) | ~(starts | lead << 1 | lead3 << 2);
    if (wrong == 0) {
        // The bytes past the 32 that the last forms take (then checked as
        // continuation bytes above).
        return {starts, 32 + ((lead | lead3 << 1) >> 31) + (lead3 >> 31)};
    }
    const uint32_t stop = _tzcnt_u32(wrong);
    return {starts & _bzhi_u32(~0u, stop), stop};
}

// The values of the 16 positions of a lane load `w` (each lane a lead byte
// and the byte after it), with `third` the byte two after each lead in its
// low six bits.
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i values(__m256i w, __m256i third) {
    // The lead's low five bits over the next byte's low six: a two-byte
    // form's value, and for a three-byte lead (whose fifth bit is 0) the
    // value's top ten bits.
    const __m256i two =
        _mm256_maddubs_epi16(_mm256_and_si256(w, lanes_of(0x3F1F)), lanes_of(0x0140));
    const __m256i three = _mm256_or_si256(_mm256_slli_epi16(two, 6), third);
    // The lead's bit 5 across the lane: set from E0 up (and in some ASCII,
    // whose lanes the second blend replaces).
    const __m256i is_three = _mm256_srai_epi16(_mm256_slli_epi16(w, 10), 15);
    const __m256i lead_high = _mm256_slli_epi16(w, 8);
    const __m256i multi = _mm256_blendv_epi8(two, three, is_three);
    const __m256i v = _mm256_blendv_epi8(_mm256_srli_epi16(lead_high, 8), multi,
                                         _mm256_srai_epi16(lead_high, 15));
    // U+FFFF as U+FFFE, which has no code either: the index's gathers read
    // four bytes at a value's entry.
    return _mm256_min_epu16(v, lanes_of(-2));
}

[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i two_rows(unsigned low, unsigned high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(compress.row[high]),
                               reinterpret_cast<const __m128i *>(compress.row[low]));
}

// Decodes the characters that start in the 32 bytes at p (chunk_read
// readable) and are plain, stores their values from `at` on and moves it
// past them; returns the bytes taken (below chunk_bytes: stopped before a
// character that is not plain).
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t chunk(const unsigned char *p, uint16_t *&at) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
    const chunk_plan c = plan(x, x1, x2);
    const __m256i six = lanes_of(0x3F);
    const __m256i even = values(x, _mm256_and_si256(x2, six));
    const __m256i odd = values(x1, _mm256_and_si256(_mm256_srli_epi16(x2, 8), six));
    // Positions 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i a = _mm256_unpacklo_epi16(even, odd), b = _mm256_unpackhi_epi16(even, odd);
    const unsigned t0 = c.take & 0xFFu, t1 = c.take >> 8 & 0xFFu, t2 = c.take >> 16 & 0xFFu,
                   t3 = c.take >> 24;
    const __m256i pa = _mm256_shuffle_epi8(a, two_rows(t0, t2));
    const __m256i pb = _mm256_shuffle_epi8(b, two_rows(t1, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_castsi256_si128(pa));
    at += __builtin_popcount(t0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_castsi256_si128(pb));
    at += __builtin_popcount(t1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_extracti128_si256(pa, 1));
    at += __builtin_popcount(t2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_extracti128_si256(pb, 1));
    at += __builtin_popcount(t3);
    return c.next;
}

} // namespace utf8_decode

#endif
#endif
