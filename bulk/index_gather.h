/* The reverse index read for sixteen values at once by gathers (one load
 * per character) and the entries written packed, with AVX2, for the bulk
 * run towards CP949 (to_cp949_run.h): the tail of the blocks of mixed UTF-8
 * (utf8_mixed.h), blocks of sixteen UTF-16 or UCS-4 units, and the buffers of
 * values that the buffered blocks of UTF-8 decode (utf8_buffered.h). */
#ifndef INDEX_GATHER_H
#define INDEX_GATHER_H

#include <cstddef>
#include <cstdint>

#include "bulk/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace index_gather {

// A vector of one value, kept in memory: the blocks' instructions take it
// from there, where built in registers it would cost three instructions a
// block each.
template <class T> struct alignas(32) splat {
    T lane[32 / sizeof(T)];
    constexpr explicit splat(T v) : lane{} {
        for (T &x : lane)
            x = v;
    }
};
template <class T, T V> inline constexpr splat<T> splat_of{V};

template <class T, T V> [[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i all() {
    // Hidden from the compiler, which would otherwise build the value again.
    const void *at = splat_of<T, V>.lane;
    asm("" : "+r"(at));
    return _mm256_load_si256(static_cast<const __m256i *>(at));
}

// A mask of the bytes of a vector for which `hit` holds.
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t bits(__m256i hit) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

// By which of eight entries have two bytes: every entry's first byte and
// the second of those that have one, packed from the front.
struct pack_table {
    alignas(64) unsigned char row[256][16];
};
constexpr pack_table make_pack_table() {
    pack_table t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned out = 0;
        for (unsigned i = 0; i < 16; ++i)
            t.row[m][i] = 0x80;
        for (unsigned at = 0; at < 8; ++at) {
            t.row[m][out++] = static_cast<unsigned char>(2 * at);
            if (m >> at & 1) t.row[m][out++] = static_cast<unsigned char>(2 * at + 1);
        }
    }
    return t;
}
inline constexpr pack_table pack = make_pack_table();

// Writes the entries of the first n0 values of `low` and the first n1 of
// `high` (32-bit lanes, each below U+FFFF: the gather reads four bytes) into
// the 32 bytes of room at o and moves o on; false, with nothing moved, where
// any has no entry.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline bool put_sixteen(__m256i low, __m256i high, unsigned n0,
                                                          unsigned n1, unsigned char *&o) {
    const int *base = reinterpret_cast<const int *>(Index);
    const __m256i g0 = _mm256_i32gather_epi32(base, low, 2);
    const __m256i g1 = _mm256_i32gather_epi32(base, high, 2);
    const __m256i low16 = all<int, 0xFFFF>();
    const __m256i e = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_and_si256(g0, low16), _mm256_and_si256(g1, low16)), 0xD8);
    const uint32_t used = _bzhi_u32(0xFFFFu, 2 * n0) | _bzhi_u32(0xFFFFu, 2 * n1) << 16;
    if ((bits(_mm256_cmpeq_epi16(e, _mm256_setzero_si256())) & used) != 0) return false;
    const __m256i single =
        _mm256_cmpeq_epi16(_mm256_and_si256(e, all<short, -0x100>()), _mm256_setzero_si256());
    const uint32_t twos = ~bits(_mm256_packs_epi16(single, single));
    const unsigned t0 = twos & 0xFFu, t1 = twos >> 16 & 0xFFu;
    const __m256i packed = _mm256_shuffle_epi8(
        e, _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(pack.row[t1]),
                               reinterpret_cast<const __m128i *>(pack.row[t0])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed));
    o += n0 + static_cast<unsigned>(__builtin_popcount(t0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(packed, 1));
    o += n1 + static_cast<unsigned>(__builtin_popcount(t1));
    return true;
}

// The entries of the sixteen values at v (32-byte aligned, each below
// U+FFFF: the gather reads four bytes), in order.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i entries(__m256i x) {
    const int *base = reinterpret_cast<const int *>(Index);
    // The values at even and at odd places, as 32-bit lanes, whose entries
    // blend back into their order.
    const __m256i g0 = _mm256_i32gather_epi32(base, _mm256_and_si256(x, all<int, 0xFFFF>()), 2);
    const __m256i g1 = _mm256_i32gather_epi32(base, _mm256_srli_epi32(x, 16), 2);
    return _mm256_blend_epi16(g0, _mm256_slli_epi32(g1, 16), 0xAA);
}

// Which of the sixteen values need two bytes: those from 0x80 up (with an
// entry; below, an entry is the value itself, as the run's careful step
// writes it).  Bits 0-7 for the first eight, 16-23 for the others.
[[gnu::target(SIMD_AVX2_TARGET)]] inline uint32_t twos_of(__m256i x) {
    const __m256i ascii =
        _mm256_cmpeq_epi16(_mm256_max_epu16(x, all<short, 0x7F>()), all<short, 0x7F>());
    return ~bits(_mm256_packs_epi16(ascii, ascii));
}

// Writes entries `e` of the first n0 of the first eight values and the first
// n1 of the others, which `twos` tells apart, to the 32 bytes of room at o.
[[gnu::target(SIMD_AVX2_TARGET)]] inline void put_packed(__m256i e, uint32_t twos, unsigned n0,
                                                         unsigned n1, unsigned char *&o) {
    const unsigned t0 = twos & 0xFFu, t1 = twos >> 16 & 0xFFu;
    const __m256i packed = _mm256_shuffle_epi8(
        e, _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(pack.row[t1]),
                               reinterpret_cast<const __m128i *>(pack.row[t0])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed));
    o += n0 + static_cast<unsigned>(__builtin_popcount(_bzhi_u32(t0, n0)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(packed, 1));
    o += n1 + static_cast<unsigned>(__builtin_popcount(_bzhi_u32(t1, n1)));
}

// Writes the entries of the sixteen values at v (32-byte aligned, each below
// U+FFFF) into the 32 bytes of room at o and moves o on; false, with nothing
// moved, where any has no entry.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline bool put_sixteen_values(const uint16_t *v,
                                                                 unsigned char *&o) {
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
    const __m256i e = entries<Index>(x);
    if (!_mm256_testz_si256(_mm256_cmpeq_epi16(e, _mm256_setzero_si256()),
                            _mm256_cmpeq_epi16(e, e)))
        return false;
    put_packed(e, twos_of(x), 8, 8, o);
    return true;
}

// The same for the first n (1 to 16) of the values, as far as they have
// entries; returns how many it wrote.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline unsigned put_values(const uint16_t *v, unsigned n,
                                                             unsigned char *&o) {
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
    const __m256i e = entries<Index>(x);
    const uint32_t none =
        bits(_mm256_cmpeq_epi16(e, _mm256_setzero_si256())) & _bzhi_u32(~0u, 2 * n);
    if (none != 0) n = _tzcnt_u32(none) / 2;
    const unsigned n0 = n < 8 ? n : 8;
    put_packed(e, twos_of(x), n0, n - n0, o);
    return n;
}

// Eight units of `Unit` bytes (2 or 4, most significant first when Big) as
// values in 32-bit lanes, those from U+FFFF up as 0.
template <size_t Unit, bool Big>
[[gnu::target(SIMD_AVX2_TARGET)]] inline __m256i eight_units(const unsigned char *p) {
    __m256i v;
    if constexpr (Unit == 2) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if constexpr (Big)
            x = _mm_shuffle_epi8(
                x, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        v = _mm256_cvtepu16_epi32(x);
    } else {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        if constexpr (Big)
            v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15,
                                                        14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10,
                                                        9, 8, 15, 14, 13, 12));
    }
    const __m256i below = _mm256_cmpeq_epi32(_mm256_min_epu32(v, all<int, 0xFFFE>()), v);
    return _mm256_and_si256(v, below);
}

// Bytes of input and of room a block of sixteen units takes.
template <size_t Unit> inline constexpr size_t units_in = 16 * Unit;
inline constexpr size_t units_out = 32;

// Sixteen units at p, each a character's value (a value from U+10000 or one
// without a code is not plain), written to the 32 bytes of room at o; false,
// with nothing moved, where any is not plain.
template <const uint16_t *Index, size_t Unit, bool Big>
[[gnu::target(SIMD_AVX2_TARGET)]] inline bool sixteen_units(const unsigned char *&p,
                                                            unsigned char *&o) {
    if (!put_sixteen<Index>(eight_units<Unit, Big>(p), eight_units<Unit, Big>(p + 8 * Unit), 8, 8,
                            o))
        return false;
    p += 16 * Unit;
    return true;
}

} // namespace index_gather

#endif
#endif
