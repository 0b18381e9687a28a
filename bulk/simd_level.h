/* Which vector instructions the bulk runs use.  The level is the best the
 * processor offers, found once when the module is loaded; the conversion
 * path only reads it.  Every level gives the same bytes: a higher one only
 * takes more input bytes a block (see bulk/ascii_block.h). */
#ifndef SIMD_LEVEL_H
#define SIMD_LEVEL_H

enum class simd_level : int {
    scalar, // portable C++, eight bytes a block in a 64-bit word
    sse2,   // 16 bytes a block in one vector, the x86-64 baseline
    avx2,   // 64 bytes a block in two vectors, where the processor has it (with BMI1 and BMI2)
};

// The instructions a function of the avx2 level may use: every processor
// with AVX2 also has the bit-manipulation sets, which the bulk runs' bit
// loops use.
#define SIMD_AVX2_TARGET "avx2,bmi,bmi2"

// The best level this processor runs.
simd_level simd_best_level();
// The level the bulk runs use now.
simd_level simd_level_in_use();
// For tests, which run every level: makes the bulk runs use `level` (at most
// simd_best_level()) and returns the level used before.
simd_level simd_use_level(simd_level level);

#endif
