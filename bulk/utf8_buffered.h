/* UTF-8 of mixed text written to a code page in two stages with AVX2, for
 * the bulk run towards CP949 (to_cp949_run.h): up to `max_chunks` chunks of
 * 32 bytes decoded into 16-bit values in a buffer on the stack
 * (utf8_decode.h), then the reverse index read for the buffer sixteen
 * values at a time by gathers (index_gather.h), as for UTF-16.  Decoding
 * stops before the first character that is not a plain form (a four-byte
 * form, anything ill-formed or cut short); the gathers stop at a group of
 * sixteen that holds a value without a code (NUL, a surrogate, U+FFFF, a
 * character the target lacks), and the block then ends at that group's
 * first character, found again in the input by counting the characters that
 * start before it.  Whatever the block leaves, it leaves with nothing of it
 * moved. */
#ifndef UTF8_BUFFERED_H
#define UTF8_BUFFERED_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bulk/index_gather.h"
#include "bulk/simd_level.h"
#include "bulk/utf8_decode.h"
#include "bulk/write_back.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace utf8_buffered {

inline constexpr size_t max_chunks = 8;

// Input bytes a chunk may read beyond the one before it, and room for its
// output: 32 characters of two bytes, each group's gathers storing up to 32
// bytes from where the group's output begins.
inline constexpr size_t chunk_in = utf8_decode::chunk_read, chunk_out = 64;

// How a block ended: nothing moved; every chunk whole and written; or some
// written and the next character not plain.
enum class outcome { none, whole, stopped };

// The position of character k after p: every character after p up to it is
// one of the block's.
inline const unsigned char *position_of(const unsigned char *p, size_t k) {
    for (;; ++p)
        if ((*p & 0xC0) != 0x80 && k-- == 0) return p;
}

// Writes the entries of the n values at v (zeros after them to the next
// multiple of 16) into the room at o, sixteen at a time; returns how many
// it wrote, short of n where the next has no entry.
template <const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET)]] inline size_t put_all(const uint16_t *v, size_t n,
                                                        unsigned char *&o) {
    size_t g = 0;
    for (; g + 16 <= n; g += 16)
        if (!index_gather::put_sixteen_values<Index>(v + g, o))
            return g + index_gather::put_values<Index>(v + g, 16, o);
    if (g == n) return n;
    return g + index_gather::put_values<Index>(v + g, static_cast<unsigned>(n - g), o);
}

// Converts `Chunks` chunks at p (Chunks * chunk_in bytes readable) into the
// Chunks * chunk_out bytes of room at o, and moves both on.
template <const uint16_t *Index, size_t Chunks>
[[gnu::target(SIMD_AVX2_TARGET)]] inline outcome
block(const utf8_decode::chunk_constants *k, const unsigned char *&p_ref, unsigned char *&o_ref) {
    // Copies, which the stores of output bytes cannot alias.
    const unsigned char *p = p_ref;
    unsigned char *o = o_ref;
    const write_back back{p_ref, p, o_ref, o};
    alignas(32) uint16_t v[Chunks * utf8_decode::chunk_bytes + 16];
    uint16_t *at = v;
    const unsigned char *q = p;
    bool whole = true;
    for (size_t c = 0; c < Chunks && whole; ++c) {
        const uint32_t took = utf8_decode::chunk(k, q, at);
        q += took;
        whole = took >= utf8_decode::chunk_bytes;
    }
    const size_t n = static_cast<size_t>(at - v);
    // Lanes past the last value read as U+0000, whose entry the gathers
    // leave out.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(v + n), _mm256_setzero_si256());
    const size_t put = put_all<Index>(v, n, o);
    if (put == 0) return outcome::none;
    if (put != n) {
        p = position_of(p, put);
        return outcome::stopped;
    }
    p = q;
    return whole ? outcome::whole : outcome::stopped;
}

} // namespace utf8_buffered

#endif
#endif
