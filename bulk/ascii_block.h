/* Input a block at a time, one kind of block per SIMD level.  Each kind has
 *     static constexpr size_t bytes;   // input bytes per block
 *     static uint64_t mask(const unsigned char *in);
 *         // bit i set when byte i is 0x80 or above, or NUL: every byte that
 *         // is not a plain ASCII character by itself
 *     template <size_t Unit, bool Big>
 *     static void widen(const unsigned char *in, unsigned char *out);
 *         // for a block whose mask is 0: each byte as one unit of `Unit`
 *         // bytes (1, 2 or 4) in the given byte order
 *     template <size_t Unit> static constexpr size_t after_bytes;
 *     template <size_t Unit, bool Big>
 *     static void widen_after(const unsigned char *in, unsigned char *out);
 *         // the same for the first after_bytes<Unit> bytes at `in`, as few
 *         // as one store holds (and at most `bytes`): the ASCII that follows
 *         // one two-byte character inside a block, which is mostly short
 * and, where the level can write past the caches,
 *     static constexpr size_t stream_align;
 *     template <size_t Unit, bool Big>
 *     static void widen_stream(const unsigned char *in, unsigned char *out);
 *         // widen with stores that bypass the caches, `out` aligned to
 *         // stream_align; stream_fence() orders them before what follows
 * Since an ASCII byte's unit is its value, widening is the same for every
 * target of that unit size. */
#ifndef ASCII_BLOCK_H
#define ASCII_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulk/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

struct ascii_block_scalar {
    static constexpr size_t bytes = 8;
    static uint64_t mask(const unsigned char *in) {
        constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Fu, highs = 0x8080808080808080u;
        uint64_t w;
        std::memcpy(&w, in, sizeof w);
        // Adding 0x7F to a byte's low seven bits sets its high bit unless they
        // are all clear, and never carries into the next byte; so a byte is
        // 0x80 or above, or NUL, exactly where w | ~that has the high bit.
        const uint64_t low_set = (w & lows) + lows;
        return in_order(((w | ~low_set) & highs) >> 7);
    }
    template <size_t Unit, bool Big>
    static void widen(const unsigned char *in, unsigned char *out) {
        for (size_t i = 0; i < bytes; ++i) {
            std::memset(out + i * Unit, 0, Unit);
            out[i * Unit + (Big ? Unit - 1 : 0)] = in[i];
        }
    }
    template <size_t Unit> static constexpr size_t after_bytes = bytes;
    template <size_t Unit, bool Big>
    static void widen_after(const unsigned char *in, unsigned char *out) {
        widen<Unit, Big>(in, out);
    }

  private:
    // One bit per byte, in the order of the bytes in memory, from the low
    // bit of each byte of a word.
    static uint64_t in_order(uint64_t flags) {
        uint64_t m = 0;
        for (size_t i = 0; i < bytes; ++i)
            m |= ((flags >> (8 * byte_in_word(i))) & 1u) << i;
        return m;
    }
    // Where the byte at memory offset i sits in a loaded word, in bytes from
    // the least significant end.
    static constexpr size_t byte_in_word(size_t i) {
        return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? i : bytes - 1 - i;
    }
};

#if defined(__x86_64__)
struct ascii_block_sse2 {
    static constexpr size_t bytes = 16;
    static uint64_t mask(const unsigned char *in) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i nul = _mm_cmpeq_epi8(x, _mm_setzero_si128());
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(x, nul)));
    }
    template <size_t Unit, bool Big>
    static void widen(const unsigned char *in, unsigned char *out) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i zero = _mm_setzero_si128();
        __m128i *o = reinterpret_cast<__m128i *>(out);
        if constexpr (Unit == 1) {
            _mm_storeu_si128(o, x);
            return;
        }
        // Interleaving with zero bytes puts each byte at the low end of a
        // little-endian unit; a shift moves it to the big-endian one.
        const __m128i w[2] = {_mm_unpacklo_epi8(x, zero), _mm_unpackhi_epi8(x, zero)};
        for (int i = 0; i < 2; ++i) {
            if constexpr (Unit == 2) {
                _mm_storeu_si128(o + i, Big ? _mm_slli_epi16(w[i], 8) : w[i]);
            } else {
                const __m128i lo = _mm_unpacklo_epi16(w[i], zero);
                const __m128i hi = _mm_unpackhi_epi16(w[i], zero);
                _mm_storeu_si128(o + 2 * i, Big ? _mm_slli_epi32(lo, 24) : lo);
                _mm_storeu_si128(o + 2 * i + 1, Big ? _mm_slli_epi32(hi, 24) : hi);
            }
        }
    }
    template <size_t Unit> static constexpr size_t after_bytes = bytes / Unit;
    template <size_t Unit, bool Big>
    static void widen_after(const unsigned char *in, unsigned char *out) {
        __m128i *o = reinterpret_cast<__m128i *>(out);
        if constexpr (Unit == 1) {
            _mm_storeu_si128(o, _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
        } else if constexpr (Unit == 2) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
            const __m128i u = _mm_unpacklo_epi8(x, _mm_setzero_si128());
            _mm_storeu_si128(o, Big ? _mm_slli_epi16(u, 8) : u);
        } else {
            uint32_t four;
            std::memcpy(&four, in, sizeof four);
            const __m128i zero = _mm_setzero_si128();
            const __m128i u = _mm_unpacklo_epi16(
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
            _mm_storeu_si128(o, Big ? _mm_slli_epi32(u, 24) : u);
        }
    }
};

struct ascii_block_avx2 {
    // Two vectors a block: mixed text then has twice the characters to share
    // the cost of finding where they start.
    static constexpr size_t bytes = 64;
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint64_t mask(const unsigned char *in) {
        return half_mask(in) | uint64_t{half_mask(in + 32)} << 32;
    }
    // One store per widen_after, each widening its own load, which the
    // conversion reads from memory itself.
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static void widen(const unsigned char *in,
                                                        unsigned char *out) {
        constexpr size_t step = after_bytes<Unit>;
        for (size_t i = 0; i < bytes / step; ++i)
            widen_after<Unit, Big>(in + i * step, out + i * step * Unit);
    }
    template <size_t Unit> static constexpr size_t after_bytes = 32 / Unit;
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static void widen_after(const unsigned char *in,
                                                              unsigned char *out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), units<Unit, Big>(in));
    }
    static constexpr size_t stream_align = 32;
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static void widen_stream(const unsigned char *in,
                                                               unsigned char *out) {
        constexpr size_t step = after_bytes<Unit>;
        for (size_t i = 0; i < bytes / step; ++i)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out) + i,
                                units<Unit, Big>(in + i * step));
    }
    static void stream_fence() { _mm_sfence(); }

  private:
    // The units of the after_bytes<Unit> bytes at `in`.
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static __m256i units(const unsigned char *in) {
        if constexpr (Unit == 1) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        } else if constexpr (Unit == 2) {
            const __m256i u =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
            return Big ? _mm256_slli_epi16(u, 8) : u;
        } else {
            const __m256i u =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in)));
            return Big ? _mm256_slli_epi32(u, 24) : u;
        }
    }
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint32_t half_mask(const unsigned char *in) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i nul = _mm256_cmpeq_epi8(x, _mm256_setzero_si256());
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(x, nul)));
    }
};
#endif

#endif
