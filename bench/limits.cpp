/*
 * Moves or reads bytes with as little work as possible, to give a floor against which converters
 * can be compared. The vector loops handle whole blocks and leave the remainder to scalar code.
 * SSE2 is chosen when compiling, AVX2 by asking the processor at run time. The caller provides the
 * output space: 4 * n bytes for widening, n for narrowing.
 */
#include "limits.h"

#include <cstdint>
#include <cstring>

#include "bulk/past_caches.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void widen_scalar(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        out[4 * i] = in[i];
        out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = 0;
    }
}

} // namespace

#if defined(__SSE2__)
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // Interleaving with zero puts a zero byte above each input byte, and doing it again with
        // 16-bit lanes makes four-byte units. `lo` holds bytes 0 to 7 and `hi` bytes 8 to 15, so
        // the four stores below keep the input's order.
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        auto *o = reinterpret_cast<__m128i *>(out + 4 * i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
    }
    // With n = 20, one step covers 16 bytes and the last 4 are done here.
    widen_scalar(in + i, n - i, out + 4 * i);
}
#else
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out) {
    widen_scalar(in, n, out);
}
#endif

namespace {

void narrow_scalar(const unsigned char *in, size_t n, size_t unit, bool big, unsigned char *out) {
    // Offset of the character's byte within its unit: 3 for big-endian four-byte units, 0 for
    // little-endian ones.
    const size_t at = big ? unit - 1 : 0;
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i * unit + at];
}

#if defined(__x86_64__)
// 32 units a step: the low (or high) byte of each unit gathered by shuffles
// and packs, one 32-byte store.
template <size_t Unit, bool Big>
__attribute__((target("avx2"))) void narrow_avx2(const unsigned char *in, size_t n,
                                                 unsigned char *out) {
    // Past the caches where the output is more than they hold, as a
    // converter's long runs of ASCII are, once the output is aligned for it.
    size_t i = 0;
    const bool stream = n >= stream_from;
    if (stream) {
        // The streaming store needs a 32-byte aligned address. If `out` is 5 past a boundary, 27
        // units go through the scalar loop first; the outer modulo turns 32 into 0 when it is
        // aligned already.
        i = (32 - reinterpret_cast<uintptr_t>(out) % 32) % 32;
        narrow_scalar(in, i, Unit, Big, out);
    }
    for (; i + 32 <= n; i += 32) {
        const auto *p = reinterpret_cast<const __m256i *>(in + Unit * i);
        __m256i r;
        if constexpr (Unit == 2) {
            __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
            if constexpr (Big) {
                // A big-endian 'A' is 00 41 in memory and loads as 0x4100. The shift makes it
                // 0x0041; unshifted, the saturating pack would turn it into 0xFF.
                a = _mm256_srli_epi16(a, 8);
                b = _mm256_srli_epi16(b, 8);
            }
            // The pack works within each 128-bit half, leaving the quarters as a0 b0 a1 b1; 0xD8
            // selects 0, 2, 1, 3 and restores a0 a1 b0 b1.
            r = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        } else {
            __m256i w[4];
            for (int k = 0; k < 4; ++k) {
                w[k] = _mm256_loadu_si256(p + k);
                if constexpr (Big) w[k] = _mm256_srli_epi32(w[k], 24);
            }
            const __m256i ab = _mm256_packus_epi32(w[0], w[1]),
                          cd = _mm256_packus_epi32(w[2], w[3]);
            r = _mm256_packus_epi16(ab, cd);
            // Two packs within halves leave the low four units of w[0] to w[3] first, then their
            // high four. The permutation pairs each low group with its high group again.
            r = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        }
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out + i), r);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
    }
    // Streaming stores are weakly ordered; the fence puts them ahead of any store that follows.
    if (stream) _mm_sfence();
    narrow_scalar(in + Unit * i, n - i, Unit, Big, out + i);
}

// The bytes of `in` read 64 at a time, folded into one value so that no
// load can be left out.
__attribute__((target("avx2"))) uint64_t read_avx2(const unsigned char *in, size_t n) {
    // Two accumulators, so that the two loads of a step do not wait on one chain of ORs.
    __m256i a = _mm256_setzero_si256(), b = a;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)));
        b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32)));
    }
    a = _mm256_or_si256(a, b);
    uint64_t r = static_cast<uint64_t>(_mm256_extract_epi64(a, 0) | _mm256_extract_epi64(a, 1) |
                                       _mm256_extract_epi64(a, 2) | _mm256_extract_epi64(a, 3));
    for (; i < n; ++i)
        r |= in[i];
    return r;
}
#endif

// Whole words are or'ed by position and the tail bytes into the lowest byte, so the result depends
// on the step size and can differ from read_avx2's. Zero bytes give 0.
uint64_t read_scalar(const unsigned char *in, size_t n) {
    uint64_t r = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied because `in` need not be aligned for a 64-bit load.
        std::memcpy(&w, in + i, sizeof w);
        r |= w;
    }
    for (; i < n; ++i)
        r |= in[i];
    return r;
}

} // namespace

uint64_t read_input(const unsigned char *in, size_t n) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return read_avx2(in, n);
#endif
    return read_scalar(in, n);
}

void narrow_units(const unsigned char *in, size_t n, size_t unit, bool big, unsigned char *out) {
    if (unit == 1) {
        std::memcpy(out, in, n);
        return;
    }
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        // Any unit other than 1 or 2 is handled as four bytes from here on.
        if (unit == 2)
            big ? narrow_avx2<2, true>(in, n, out) : narrow_avx2<2, false>(in, n, out);
        else
            big ? narrow_avx2<4, true>(in, n, out) : narrow_avx2<4, false>(in, n, out);
        return;
    }
#endif
    narrow_scalar(in, n, unit, big, out);
}
