/* Units of ASCII narrowed to bytes a block at a time, one kind of block per
 * SIMD level, for the bulk run towards CP949 (to_cp949_run.h).  Each kind has
 *     static constexpr size_t units;   // units per block
 *     template <size_t Unit, bool Big>
 *     static bool narrow(const unsigned char *in, unsigned char *out);
 *         // when each of the block's `units` units of `Unit` bytes (1, 2 or
 *         // 4, most significant byte first when Big) is below 0x80: stores
 *         // their low bytes, one per unit, and returns true; otherwise
 *         // stores nothing and returns false
 *     template <size_t Unit, bool Big, bool Stream>
 *     static size_t narrow_run(const unsigned char *in, size_t in_units,
 *                              unsigned char *out, size_t room);
 *         // blocks narrowed while each is ASCII and whole in both; the units
 *         // narrowed.  With Stream, a kind that can store past the caches
 *         // does so in a long run (see stream_blocks)
 * NUL counts as ASCII here: the run narrows blocks only where NUL is
 * written as itself.  A kind that can shuffle bytes also has
 *     static constexpr bool reads_utf8_threes = true;
 *     static bool utf8_threes(const unsigned char *in, uint16_t *v);
 *         // when the 15 bytes at `in` (16 readable) are five three-byte
 *         // UTF-8 forms, none overlong: their values in v[0..4]
 * and the others reads_utf8_threes = false.  A kind with
 *     static constexpr bool gathers = true;
 * runs the blocks of utf8_mixed.h and index_gather.h, which need shuffles
 * and gathers. */
#ifndef ASCII_NARROW_H
#define ASCII_NARROW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulk/past_caches.h"
#include "bulk/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The bits of a 64-bit little-endian load of units that must be clear for
// every unit in it to be ASCII.
template <size_t Unit, bool Big> constexpr uint64_t ascii_narrow_high_bits() {
    uint64_t unit_bits = Unit == 1   ? 0x80u
                         : Unit == 2 ? (Big ? 0x80FFu : 0xFF80u)
                                     : (Big ? 0x80FFFFFFu : 0xFFFFFF80u);
    uint64_t all = 0;
    for (size_t i = 0; i < 8 / Unit; ++i)
        all |= unit_bits << (8 * Unit * i);
    return all;
}

// Blocks of `Block` narrowed one after another from unit `done` while each
// is all ASCII and a whole one is left of the `n` units that both the input
// and the room hold; returns the units narrowed by then.
template <class Block, size_t Unit, bool Big>
[[gnu::always_inline]] inline size_t
ascii_narrow_blocks(const unsigned char *in, unsigned char *out, size_t done, size_t n) {
    while (n - done >= Block::units &&
           Block::template narrow<Unit, Big>(in + done * Unit, out + done))
        done += Block::units;
    return done;
}

// Units of a run of ASCII narrowed through the caches before its stores go
// past them (from stream_from characters left), so that the short runs of
// mixed text never write part of a line past the caches.
inline constexpr size_t stream_after = 1024;

template <class Block>
concept narrows_past_caches = requires(const unsigned char *in, unsigned char *out) {
    Block::template narrow_stream<1, false>(in, out);
    Block::stream_fence();
};

// Blocks stored past the caches from unit `done` while each is all ASCII and
// whole in the `n` units, after one block through the caches where the
// output is not yet aligned for them; the stores are ordered before what
// follows.  Returns the units narrowed by then.
template <class Block, size_t Unit, bool Big>
[[gnu::always_inline]] inline size_t stream_blocks(const unsigned char *in, unsigned char *out,
                                                   size_t done, size_t n) {
    static_assert(Block::stream_align <= Block::units);
    const size_t off = reinterpret_cast<uintptr_t>(out + done) % Block::stream_align;
    if (off != 0) {
        if (n - done < Block::units ||
            !Block::template narrow<Unit, Big>(in + done * Unit, out + done))
            return done;
        done += Block::stream_align - off;
    }
    while (n - done >= Block::units &&
           Block::template narrow_stream<Unit, Big>(in + done * Unit, out + done))
        done += Block::units;
    Block::stream_fence();
    return done;
}

// The loop of ASCII blocks for every kind: with Stream, past the caches from
// `stream_after` units on where the run is long enough and the kind can.
template <class Block, size_t Unit, bool Big, bool Stream>
[[gnu::always_inline]] inline size_t ascii_narrow_run(const unsigned char *in, size_t in_units,
                                                      unsigned char *out, size_t room) {
    const size_t n = in_units < room ? in_units : room;
    if constexpr (Stream && narrows_past_caches<Block>) {
        if (n >= stream_from) {
            size_t done = ascii_narrow_blocks<Block, Unit, Big>(in, out, 0, stream_after);
            if (done == stream_after) done = stream_blocks<Block, Unit, Big>(in, out, done, n);
            return ascii_narrow_blocks<Block, Unit, Big>(in, out, done, n);
        }
    }
    return ascii_narrow_blocks<Block, Unit, Big>(in, out, 0, n);
}

struct ascii_narrow_scalar {
    static constexpr size_t units = 8;
    static constexpr bool reads_utf8_threes = false;
    static constexpr bool gathers = false;
    template <size_t Unit, bool Big>
    static bool narrow(const unsigned char *in, unsigned char *out) {
        uint64_t w[Unit];
        std::memcpy(w, in, sizeof w);
        uint64_t any = 0;
        for (size_t i = 0; i < Unit; ++i)
            any |= w[i];
        if ((any & ascii_narrow_high_bits<Unit, Big>()) != 0) return false;
        for (size_t i = 0; i < units; ++i)
            out[i] = in[i * Unit + (Big ? Unit - 1 : 0)];
        return true;
    }
    // The loop above, out of line: inlined into the run towards CP949 it
    // takes the registers of the other blocks.
    template <size_t Unit, bool Big, bool Stream>
    [[gnu::noinline, gnu::flatten]] static size_t
    narrow_run(const unsigned char *in, size_t in_units, unsigned char *out, size_t room) {
        return ascii_narrow_run<ascii_narrow_scalar, Unit, Big, Stream>(in, in_units, out, room);
    }
};

#if defined(__x86_64__)
struct ascii_narrow_sse2 {
    static constexpr size_t units = 16;
    static constexpr bool reads_utf8_threes = false;
    static constexpr bool gathers = false;
    template <size_t Unit, bool Big>
    static bool narrow(const unsigned char *in, unsigned char *out) {
        const auto *p = reinterpret_cast<const __m128i *>(in);
        __m128i w[Unit], any = _mm_setzero_si128();
        for (size_t i = 0; i < Unit; ++i) {
            w[i] = _mm_loadu_si128(p + i);
            any = _mm_or_si128(any, w[i]);
        }
        const __m128i high =
            _mm_set1_epi64x(static_cast<long long>(ascii_narrow_high_bits<Unit, Big>()));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, high), _mm_setzero_si128())) !=
            0xFFFF)
            return false;
        __m128i r = w[0];
        if constexpr (Unit == 2) {
            if constexpr (Big)
                for (auto &x : w)
                    x = _mm_srli_epi16(x, 8);
            r = _mm_packus_epi16(w[0], w[1]);
        } else if constexpr (Unit == 4) {
            if constexpr (Big)
                for (auto &x : w)
                    x = _mm_srli_epi32(x, 24);
            r = _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), r);
        return true;
    }
    // The loop above, out of line: inlined into the run towards CP949 it
    // takes the registers of the other blocks.
    template <size_t Unit, bool Big, bool Stream>
    [[gnu::noinline, gnu::flatten]] static size_t
    narrow_run(const unsigned char *in, size_t in_units, unsigned char *out, size_t room) {
        return ascii_narrow_run<ascii_narrow_sse2, Unit, Big, Stream>(in, in_units, out, room);
    }
};

struct ascii_narrow_avx2 {
    static constexpr size_t units = 32;
    static constexpr bool reads_utf8_threes = true;
    static constexpr bool gathers = true;
    [[gnu::target(SIMD_AVX2_TARGET)]] static bool utf8_threes(const unsigned char *in,
                                                              uint16_t *v) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        // Lead bytes 1110xxxx at 0, 3, 6, 9, 12, continuation bytes 10xxxxxx
        // between them; byte 15 is not looked at.
        const __m128i shape_mask = _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16,
                                                 -64, -64, -16, -64, -64, 0);
        const __m128i shape = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                                            -128, -128, -32, -128, -128, 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, shape_mask), shape)) != 0xFFFF)
            return false;
        // Per 16-bit lane: the lead byte over the first continuation byte,
        // and the second continuation byte.
        const __m128i a = _mm_shuffle_epi8(
            x, _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1));
        const __m128i b = _mm_shuffle_epi8(
            x, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
        const __m128i value =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, _mm_set1_epi16(0x0F00)), 4),
                                      _mm_slli_epi16(_mm_and_si128(a, _mm_set1_epi16(0x3F)), 6)),
                         _mm_and_si128(b, _mm_set1_epi16(0x3F)));
        // Below U+0800 a form is overlong (a lead E0 with a byte below A0).
        const __m128i high = _mm_and_si128(value, _mm_set1_epi16(static_cast<short>(0xF800)));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) & 0x3FF) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(v), value);
        return true;
    }
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static bool narrow(const unsigned char *in,
                                                         unsigned char *out) {
        __m256i r;
        if (!packed<Unit, Big>(in, r)) return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), r);
        return true;
    }
    static constexpr size_t stream_align = 32;
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static bool narrow_stream(const unsigned char *in,
                                                                unsigned char *out) {
        __m256i r;
        if (!packed<Unit, Big>(in, r)) return false;
        _mm256_stream_si256(reinterpret_cast<__m256i *>(out), r);
        return true;
    }
    static void stream_fence() { _mm_sfence(); }
    // The loop above, out of line: inlined into the run towards CP949 it
    // takes the registers of the other blocks.
    template <size_t Unit, bool Big, bool Stream>
    [[gnu::target(SIMD_AVX2_TARGET), gnu::noinline, gnu::flatten]] static size_t
    narrow_run(const unsigned char *in, size_t in_units, unsigned char *out, size_t room) {
        return ascii_narrow_run<ascii_narrow_avx2, Unit, Big, Stream>(in, in_units, out, room);
    }

  private:
    // The block's low bytes in `r` when all of its units are ASCII.
    template <size_t Unit, bool Big>
    [[gnu::target(SIMD_AVX2_TARGET)]] static bool packed(const unsigned char *in, __m256i &r) {
        const auto *p = reinterpret_cast<const __m256i *>(in);
        __m256i w[Unit], any = _mm256_setzero_si256();
        for (size_t i = 0; i < Unit; ++i) {
            w[i] = _mm256_loadu_si256(p + i);
            any = _mm256_or_si256(any, w[i]);
        }
        const __m256i high =
            _mm256_set1_epi64x(static_cast<long long>(ascii_narrow_high_bits<Unit, Big>()));
        if (!_mm256_testz_si256(any, high)) return false;
        r = w[0];
        if constexpr (Unit == 2) {
            if constexpr (Big)
                for (auto &x : w)
                    x = _mm256_srli_epi16(x, 8);
            // Packing works within each 128-bit lane; the permute puts the
            // lanes' halves back in order.
            r = _mm256_permute4x64_epi64(_mm256_packus_epi16(w[0], w[1]), 0xD8);
        } else if constexpr (Unit == 4) {
            if constexpr (Big)
                for (auto &x : w)
                    x = _mm256_srli_epi32(x, 24);
            r = _mm256_packus_epi16(_mm256_packs_epi32(w[0], w[1]), _mm256_packs_epi32(w[2], w[3]));
            r = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        }
        return true;
    }
};
#endif

#endif
