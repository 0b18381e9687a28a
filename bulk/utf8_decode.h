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

using index_gather::splat;

// The constants of a chunk, read from memory where the instructions take
// them (built in registers they would be spilled and built again).
struct chunk_constants {
    splat<signed char> flip{-128}, not_cont{-65}, from_c0{0x3F}, from_c2{0x41}, from_e0{0x5F},
        from_f0{0x6F}, e0{-32}, above_9f{-97};
    splat<short> pair{0x0140}, two_base{0x3080}, six{0x3F}, low{0xFF}, top{-2};
    // Each 16-bit lane's low byte in both of its bytes.
    alignas(32) signed char dup_low[32] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14,
                                           0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
};
inline constexpr chunk_constants constants{};

// The constants, their address hidden from the compiler, which would
// otherwise turn a comparison with one into two instructions.
inline const chunk_constants *constants_at() {
    const chunk_constants *at = &constants;
    asm("" : "+r"(at));
    return at;
}
template <class T> [[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i get(const splat<T> &s) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(s.lane));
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

// x: the 32 bytes at p, x1 and x2 those at p + 1 and p + 2; from_e0: the
// bytes of x from E0 up.
[[gnu::target(SIMD_AVX2_TARGET)]] inline chunk_plan plan(const chunk_constants *k, __m256i x,
                                                         __m256i x1, __m256i x2, __m256i from_e0) {
    const __m256i y = _mm256_xor_si256(x, get(k->flip)); // bytes in unsigned order
    // Not a continuation byte (80-BF): the byte, the one after, the one two after.
    const __m256i start = _mm256_cmpgt_epi8(x, get(k->not_cont));
    const __m256i start1 = _mm256_cmpgt_epi8(x1, get(k->not_cont));
    const __m256i start2 = _mm256_cmpgt_epi8(x2, get(k->not_cont));
    const __m256i from_c0 = _mm256_cmpgt_epi8(y, get(k->from_c0));
    const __m256i from_c2 = _mm256_cmpgt_epi8(y, get(k->from_c2));
    const __m256i from_f0 = _mm256_cmpgt_epi8(y, get(k->from_f0));
    // E0 followed by 80-9F: a value below U+0800 in three bytes.
    const __m256i overlong = _mm256_andnot_si256(_mm256_cmpgt_epi8(x1, get(k->above_9f)),
                                                 _mm256_cmpeq_epi8(x, get(k->e0)));
    // A lead without its continuation bytes (from F0 up too, wrong anyway),
    // C0 or C1, F0-FF, an overlong form.
    const __m256i wrong_here = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(start1, from_c2), _mm256_and_si256(start2, from_e0)),
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(from_c2, from_c0), from_f0), overlong));
    const uint32_t starts = bits(start);
    // The bytes each lead claims, up to two past the 32.
    const uint64_t claims = uint64_t{bits(from_c2)} << 1 | uint64_t{bits(from_e0)} << 2;
    // And a continuation byte that no lead before it claims; the leads
    // from F0 up that claim some are wrong before them.
    const uint32_t wrong = bits(wrong_here) | ~(starts | static_cast<uint32_t>(claims));
    // Past 32: continuation bytes, checked above.
    if (wrong == 0) return {starts, 32 + static_cast<uint32_t>(__builtin_popcountll(claims >> 32))};
    const uint32_t stop = _tzcnt_u32(wrong);
    return {starts & _bzhi_u32(~0u, stop), stop};
}

// The values of the 16 positions of a lane load `w` (each lane a lead byte
// and the byte after it), with `third` the byte two after each lead in its
// low six bits, `multi` set across the lanes whose lead is from 0x80 up and
// `three` across those from E0 up (either may be set in lanes that are
// not a character's start).
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i
values(const chunk_constants *k, __m256i w, __m256i third, __m256i multi, __m256i three) {
    // The lead times 64 plus the next byte, less the marks of a two-byte
    // form's bytes: its value.
    const __m256i two = _mm256_sub_epi16(_mm256_maddubs_epi16(w, get(k->pair)), get(k->two_base));
    // For a three-byte lead, whose marks cancel in the 16 bits, the value's
    // top ten bits.
    const __m256i v3 = _mm256_or_si256(_mm256_slli_epi16(two, 6), third);
    const __m256i v = _mm256_blendv_epi8(_mm256_and_si256(w, get(k->low)),
                                         _mm256_blendv_epi8(two, v3, three), multi);
    // U+FFFF as U+FFFE, which has no code either: the index's gathers read
    // four bytes at a value's entry.
    return _mm256_min_epu16(v, get(k->top));
}

[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i two_rows(unsigned low, unsigned high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(compress.row[high]),
                               reinterpret_cast<const __m128i *>(compress.row[low]));
}

// Decodes the characters that start in the 32 bytes at p (chunk_read
// readable) and are plain, stores their values from `at` on and moves it
// past them; returns the bytes taken (below chunk_bytes: stopped before a
// character that is not plain).
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t chunk(const chunk_constants *k,
                                                        const unsigned char *p, uint16_t *&at) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
    const __m256i from_e0 = _mm256_cmpgt_epi8(_mm256_xor_si256(x, get(k->flip)), get(k->from_e0));
    const chunk_plan c = plan(k, x, x1, x2, from_e0);
    // Even positions: leads in the low bytes of x's lanes; odd: in the high.
    const __m256i dup = _mm256_load_si256(reinterpret_cast<const __m256i *>(k->dup_low));
    const __m256i even = values(k, x, _mm256_and_si256(x2, get(k->six)),
                                _mm256_shuffle_epi8(x, dup), _mm256_shuffle_epi8(from_e0, dup));
    const __m256i odd = values(k, x1, _mm256_and_si256(_mm256_srli_epi16(x2, 8), get(k->six)),
                               _mm256_srai_epi16(x, 8), _mm256_srai_epi16(from_e0, 8));
    // Positions 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i a = _mm256_unpacklo_epi16(even, odd), b = _mm256_unpackhi_epi16(even, odd);
    const uint32_t t = c.take;
    const __m256i pa = _mm256_shuffle_epi8(a, two_rows(t & 0xFFu, t >> 16 & 0xFFu));
    const __m256i pb = _mm256_shuffle_epi8(b, two_rows(t >> 8 & 0xFFu, t >> 24));
    const unsigned n0 = static_cast<unsigned>(__builtin_popcount(t & 0xFFu));
    const unsigned n01 = static_cast<unsigned>(__builtin_popcount(t & 0xFFFFu));
    const unsigned n012 = static_cast<unsigned>(__builtin_popcount(t & 0xFFFFFFu));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_castsi256_si128(pa));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + n0), _mm256_castsi256_si128(pb));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + n01), _mm256_extracti128_si256(pa, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + n012), _mm256_extracti128_si256(pb, 1));
    at += __builtin_popcount(t);
    return c.next;
}

} // namespace utf8_decode

#endif
#endif
