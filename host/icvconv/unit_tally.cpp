// The newlines and character starts of 32-byte blocks of output with AVX2:
// the newline units counted on the way through, each unit as many times as
// it has bytes; then, from the end, the starts after the last of them (or,
// with none, every start).  The portable loops in positions.cpp do the
// rest, and everything on a processor without AVX2.
#include "icvconv.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace icvconv {

#if defined(__x86_64__)

namespace {

constexpr size_t block = 32;

// The comparisons of one unit size, on units loaded in the machine's
// (little-endian) order, where a big-endian unit shows its bytes swapped:
// all ones in each byte of a newline unit, and of a unit that starts no
// character.
template <size_t Size> struct Units;

template <> struct Units<1> {
    [[gnu::target("avx2")]] static __m256i newline(__m256i v, bool) {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
    }
    // The continuation bytes 80..BF, -128..-65 as signed bytes.
    [[gnu::target("avx2")]] static __m256i no_start(__m256i v, bool) {
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);
    }
};

template <> struct Units<2> {
    [[gnu::target("avx2")]] static __m256i newline(__m256i v, bool big) {
        return _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(big ? 0x0A00 : 0x000A)));
    }
    // A low surrogate, DC00..DFFF.
    [[gnu::target("avx2")]] static __m256i no_start(__m256i v, bool big) {
        const __m256i top =
            _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(big ? 0x00FC : 0xFC00)));
        return _mm256_cmpeq_epi16(top,
                                  _mm256_set1_epi16(static_cast<short>(big ? 0x00DC : 0xDC00)));
    }
};

template <> struct Units<4> {
    [[gnu::target("avx2")]] static __m256i newline(__m256i v, bool big) {
        return _mm256_cmpeq_epi32(v, _mm256_set1_epi32(big ? 0x0A000000 : 0x0A));
    }
    [[gnu::target("avx2")]] static __m256i no_start(__m256i, bool) {
        return _mm256_setzero_si256();
    }
};

[[gnu::target("avx2")]] __m256i load(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The bytes of [p, p + n) (n a multiple of the block) that the compare
// marks, each counted once: in byte lanes that take at most 255 blocks
// before they are summed.
template <class Compare>
[[gnu::target("avx2")]] uint64_t marked_bytes(const unsigned char *p, size_t n, bool big,
                                              Compare f) {
    __m256i total = _mm256_setzero_si256();
    for (size_t i = 0; i < n;) {
        const size_t end = std::min(n, i + 255 * block);
        __m256i lanes = _mm256_setzero_si256();
        for (; i < end; i += block)
            lanes = _mm256_sub_epi8(lanes, f(load(p + i), big));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, _mm256_setzero_si256()));
    }
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}

// The units that start a character after the last newline unit of [p, p +
// n), which holds one, found from the end.
template <size_t Size>
[[gnu::target("avx2,popcnt")]] uint64_t starts_after_last_newline(const unsigned char *p, size_t n,
                                                                  bool big) {
    using U = Units<Size>;
    uint64_t no_starts = 0;
    for (size_t j = n; j > 0; j -= block) {
        const __m256i v = load(p + j - block);
        const uint32_t nl = static_cast<uint32_t>(_mm256_movemask_epi8(U::newline(v, big)));
        uint32_t none = static_cast<uint32_t>(_mm256_movemask_epi8(U::no_start(v, big)));
        if (nl != 0) {
            const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(nl));
            const uint64_t after = static_cast<uint64_t>(none) >> last >> 1;
            no_starts += static_cast<uint64_t>(_mm_popcnt_u64(after));
            return (n - (j - block) - last - 1 - no_starts) / Size;
        }
        no_starts += static_cast<uint64_t>(_mm_popcnt_u32(none));
    }
    return 0; // not reached: the caller counted a newline
}

template <size_t Size>
[[gnu::target("avx2,popcnt")]] size_t tally(const unsigned char *p, size_t n, bool big,
                                            UnitTally &t) {
    using U = Units<Size>;
    const size_t covered = n - n % block;
    t.newlines = marked_bytes(p, covered, big, U::newline) / Size;
    if (t.newlines == 0)
        t.starts = (covered - (Size == 4 ? 0 : marked_bytes(p, covered, big, U::no_start))) / Size;
    else
        t.starts = starts_after_last_newline<Size>(p, covered, big);
    return covered;
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

} // namespace

size_t tally_blocks(const UnicodeForm &form, const unsigned char *p, size_t n, UnitTally &t) {
    t = UnitTally{};
    if (n < block || !has_avx2()) return 0;
    switch (form.unit_size()) {
    case 1: return tally<1>(p, n, form.big_endian, t);
    case 2: return tally<2>(p, n, form.big_endian, t);
    default: return tally<4>(p, n, form.big_endian, t);
    }
}

#else

size_t tally_blocks(const UnicodeForm &, const unsigned char *, size_t, UnitTally &t) {
    t = UnitTally{};
    return 0;
}

#endif

} // namespace icvconv
