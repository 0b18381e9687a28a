/* The bulk run from WINDOWS-949: MS-CP949's run over MS-CP949's data, told
 * that the characters WINDOWS-949 reads otherwise are not plain.  Of those,
 * the codes the later edition added have no character in MS-CP949's data
 * and are not plain there already; the user-defined rows are, and are left
 * to the step here by their lead bytes (a block with such a lead goes
 * character by character).  The step then reads them with WINDOWS-949's own
 * mapping. */
#ifndef WINDOWS949_RUN_H
#define WINDOWS949_RUN_H

#include <cstdint>

#include "bulk/ascii_block.h"
#include "bulk/cp949_run.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/cp949_utf8.h"

namespace windows949_bulk {

static_assert(windows949_uda_lead(0xC9) && windows949_uda_lead(0xFE),
              "the blocks below look for the user-defined rows' lead bytes");

// Bit i set when byte i of the block at p is a user-defined row's lead byte.
template <class Block> struct lead_bytes;

template <> struct lead_bytes<ascii_block_scalar> {
    static uint64_t of(const unsigned char *p) {
        uint64_t m = 0;
        for (size_t i = 0; i < ascii_block_scalar::bytes; ++i)
            m |= uint64_t{windows949_uda_lead(p[i])} << i;
        return m;
    }
};

#if defined(__x86_64__)
template <> struct lead_bytes<ascii_block_sse2> {
    static uint64_t of(const unsigned char *p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC9))),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xFE))));
        return static_cast<uint32_t>(_mm_movemask_epi8(hit));
    }
};

template <> struct lead_bytes<ascii_block_avx2> {
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint32_t half(const unsigned char *p) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i hit =
            _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC9))),
                            _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xFE))));
        return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    }
    [[gnu::target(SIMD_AVX2_TARGET)]] static uint64_t of(const unsigned char *p) {
        return half(p) | uint64_t{half(p + 32)} << 32;
    }
};
#endif

} // namespace windows949_bulk

template <class Writer> struct windows949_edition : Writer {
    static constexpr bool pair_differs(uint32_t word) { return windows949_uda_lead(word & 0xFF); }
    template <class Block> static uint64_t differing_pairs(const unsigned char *p) {
        return windows949_bulk::lead_bytes<Block>::of(p);
    }
};

template <class Writer> using windows949_run = cp949_run<windows949_edition<cp949_writer<Writer>>>;

#endif
