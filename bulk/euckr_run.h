/* The bulk run from EUC-KR: MS-CP949's run over MS-CP949's data, told that
 * every pair outside KS X 1001 (a lead or a trail outside A1-FE, as in the
 * extension Hangul, or a user-defined row's lead) is not plain, so that the
 * step reads it with EUC-KR's own reader, which rejects it.  Of KS X 1001's
 * codes, the ones the later edition added have no character in MS-CP949's
 * data and are not plain there already; the step reads them too.  A block
 * that holds a pair outside KS X 1001 goes character by character. */
#ifndef EUCKR_RUN_H
#define EUCKR_RUN_H

#include <cstdint>

#include "bulk/ascii_block.h"
#include "bulk/cp949_run.h"
#include "encodings/EUC-KR.h"
#include "encodings/cp949_utf8.h"

namespace euckr_bulk {

// The blocks below test the byte ranges of euckr_code with compares.
static_assert([] {
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const uint32_t lead = code >> 8, trail = code & 0xFF;
        const bool ks = lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
        if (euckr_code(code) != (ks && lead != 0xC9 && lead != 0xFE)) return false;
    }
    return true;
}());

// Bit i set when byte i of the block at p and the byte after it are no
// KS X 1001 code.
template <class Block> struct outside;

template <> struct outside<ascii_block_scalar> {
    static uint64_t of(const unsigned char *p) {
        uint64_t m = 0;
        for (size_t i = 0; i < ascii_block_scalar::bytes; ++i)
            m |= uint64_t{!euckr_code(uint32_t{p[i]} << 8 | p[i + 1])} << i;
        return m;
    }
};

#if defined(__x86_64__)
template <> struct outside<ascii_block_sse2> {
    // All ones in the bytes A1-FE (signed, -95 to -2).
    static __m128i ks(__m128i x) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(0xFF)), x));
    }
    static uint64_t of(const unsigned char *p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i uda = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC9))),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xFE))));
        const __m128i code = _mm_andnot_si128(uda, _mm_and_si128(ks(x), ks(y)));
        return ~static_cast<uint32_t>(_mm_movemask_epi8(code)) & 0xFFFFu;
    }
};

template <> struct outside<ascii_block_avx2> {
    [[gnu::target(SIMD_AVX2_TARGET)]] static __m256i ks(__m256i x) {
        return _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0xA0))),
                                _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xFF)), x));
    }
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint32_t half(const unsigned char *p) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
        const __m256i uda =
            _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC9))),
                            _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xFE))));
        const __m256i code = _mm256_andnot_si256(uda, _mm256_and_si256(ks(x), ks(y)));
        return ~static_cast<uint32_t>(_mm256_movemask_epi8(code));
    }
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint64_t of(const unsigned char *p) {
        return half(p) | uint64_t{half(p + 32)} << 32;
    }
};
#endif

} // namespace euckr_bulk

template <class Writer> struct euckr_edition : Writer {
    static constexpr bool pair_differs(uint32_t word) {
        const uint32_t first = word & 0xFF;
        return first >= 0x80 && !euckr_code(first << 8 | word >> 8);
    }
    template <class Block> static uint64_t differing_pairs(const unsigned char *p) {
        return euckr_bulk::outside<Block>::of(p);
    }
};

template <class Writer> using euckr_run = cp949_run<euckr_edition<cp949_writer<Writer>>>;

#endif
