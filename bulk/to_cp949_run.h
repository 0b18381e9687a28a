/* The bulk run towards MS-CP949 from any Unicode form, for the modules and
 * the C library bridge alike; towards another code page of the same bytes
 * through that code page's reverse index.  The form is read by a plain
 * reader:
 *     static constexpr size_t unit;       // bytes of one ASCII character
 *     static constexpr bool big;          // a unit's most significant byte first
 *     static constexpr size_t lookahead;  // bytes read_fast may load
 *     static constexpr size_t max_len;    // bytes of the longest form it reads
 *     static bool ready(const iconv_state *);  // reads as the source's slot would
 *     static size_t read_fast(const unsigned char *p, uint32_t *v);
 *         // the bytes of the character at p, lookahead bytes readable there,
 *         // with its value in *v, or 0 (and *v 0) for anything the source's
 *         // slot would not read as a character below U+10000; a value the
 *         // slot rejects or skips may pass only if it has no code (the
 *         // reverse index's derivation makes sure of that)
 * and, for forms that read_fast leaves to the careful step, optionally
 *     static size_t read_two(const unsigned char *p, uint32_t *v);  // the same
 * Runs of ASCII go a block at a time (ascii_narrow.h, one kind per SIMD
 * level), every other character through the reverse index with one load
 * and one store of two bytes, whatever its length; at the AVX2 level, UTF-8
 * of any mix goes up to 256 bytes a block decoded into a buffer
 * (utf8_buffered.h; sixteen bytes a block where less is left, utf8_mixed.h)
 * and UTF-16 and UCS-4 sixteen units a block (index_gather.h), the index
 * read by gathers.  The
 * run stops before the first character that is not plain (no code, NUL
 * where the engine treats it apart, not well-formed or cut short, too little
 * room) and leaves it to the engine's step, so every byte, result, errno,
 * count and pointer is the step's.  Within the room, up to 32 bytes after the output
 * that a call reports may have been written. */
#ifndef TO_CP949_RUN_H
#define TO_CP949_RUN_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulk/ascii_narrow.h"
#include "bulk/simd_level.h"
#include "bulk/speed_paths.h"
#include "bulk/utf8_buffered.h"
#include "bulk/utf8_mixed.h"
#include "bulk/write_back.h"
#include "core/cursor.h"
#include "encodings/cp949_reverse.h"

namespace to_cp949_bulk {

// Stores a character's entry of the reverse index as two bytes, the second
// left over after ASCII, without a branch on which it is.
[[gnu::always_inline]] inline void put_entry(unsigned char *&o, uint32_t entry) {
    uint16_t bytes = static_cast<uint16_t>(entry);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap16(bytes);
    std::memcpy(o, &bytes, sizeof bytes);
    o += 1 + (entry > 0xFF);
}

// One character with every bound checked: the end of the input (a form
// cut short there is read from zero bytes after it, which fail it), the room,
// and NUL.  False, with nothing moved, where the engine's step must go.
template <class R, const uint16_t *Index, bool NulPlain>
[[gnu::always_inline]] inline bool careful_step(const unsigned char *&p, const unsigned char *end,
                                                unsigned char *&o, unsigned char *o_end) {
    const size_t left = static_cast<size_t>(end - p);
    if (left < R::unit) return false;
    unsigned char padded[R::lookahead] = {};
    const unsigned char *at = p;
    if (left < R::lookahead) {
        std::memcpy(padded, p, left);
        at = padded;
    }
    uint32_t v;
    size_t n = R::read_fast(at, &v);
    if constexpr (requires { R::read_two(at, &v); })
        if (n == 0) n = R::read_two(at, &v);
    if (n == 0 || n > left) return false;
    if (v < 0x80) {
        if ((v == 0 && !NulPlain) || o == o_end) return false;
        *o++ = static_cast<unsigned char>(v);
    } else {
        const uint32_t entry = Index[v];
        // Every code of a value from 0x80 up has two bytes.
        if (entry == 0 || o_end - o < 2) return false;
        put_entry(o, entry);
    }
    p += n;
    return true;
}

// Whether a reader reads UTF-8, which a level with shuffles decodes a block
// at a time.
template <class R> inline constexpr bool reads_utf8 = requires {
    requires R::utf8;
};
// Whether a reader reads each unit as its value (from U+10000 not plain),
// which a level with gathers takes sixteen units at a time.
template <class R> inline constexpr bool reads_units = requires {
    requires R::units_as_values;
};

// The run's paths that exist for speed alone (bulk/speed_paths.h).
enum speed_path : unsigned {
    path_threes = 1,     // the blocks of five three-byte UTF-8 forms
    path_ascii_loop = 2, // the loop of ASCII blocks after the first
    path_stream = 4,     // long runs of ASCII stored past the caches
    path_buffered = 8,   // the buffered blocks of mixed UTF-8
    path_mixed = 16,     // the sixteen-byte blocks of mixed UTF-8
};

inline constexpr size_t GROUP = 8; // characters per test of the bounds

// Five three-byte UTF-8 forms at once (Hangul, hanja and most punctuation of
// Korean text), decoded by shuffles where the level has them; each of the
// five has a two-byte code.  False, with nothing moved, where any of them
// is not such a form or has no code.
template <class Block, const uint16_t *Index>
[[gnu::always_inline]] inline bool utf8_threes(const unsigned char *&p, const unsigned char *end,
                                               unsigned char *&o, unsigned char *o_end) {
    if (end - p < 16 || o_end - o < 10) return false;
    uint16_t v[8];
    if (!Block::utf8_threes(p, v)) return false;
    uint32_t entry[5], none = 0;
    for (size_t i = 0; i < 5; ++i) {
        entry[i] = Index[v[i]];
        none |= entry[i] - 1;
    }
    if (none >> 31) return false;
    for (size_t i = 0; i < 5; ++i) {
        uint16_t bytes = static_cast<uint16_t>(entry[i]);
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap16(bytes);
        std::memcpy(o + 2 * i, &bytes, sizeof bytes);
    }
    p += 15;
    o += 10;
    return true;
}

// Blocks of five three-byte forms while the text has them, from a three-byte
// form; false where none moved anything.  A loop of its own, with only the
// blocks' constants and the positions live: in the run's main loop, they
// are spilled and built again every block.
template <class Block, const uint16_t *Index>
[[gnu::always_inline]] inline bool utf8_threes_blocks(const unsigned char *&p,
                                                      const unsigned char *end, unsigned char *&o,
                                                      unsigned char *o_end) {
    if ((p[0] & 0xF0) != 0xE0) return false;
    const unsigned char *const start = p;
    while (utf8_threes<Block, Index>(p, end, o, o_end)) {
    }
    return p != start;
}

#if defined(__x86_64__)
// Sixteen-byte blocks of mixed UTF-8 (utf8_mixed.h); false where none moved
// anything.  A loop of its own, which keeps the blocks' constants in
// registers; left where a block was all three-byte forms or two in a row
// all ASCII, which other blocks take faster (one such block alone is
// common in mixed text, and leaving the loop for it costs more than it
// saves); `ascii` and `threes` tell which the last block was.
template <class R, const uint16_t *Index>
[[gnu::always_inline]] inline bool
utf8_mixed_blocks(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                  unsigned char *o_end, bool &ascii, bool &threes) {
    const unsigned char *const start = p;
    while (static_cast<size_t>(end - p) >= utf8_mixed::block_in &&
           static_cast<size_t>(o_end - o) >= utf8_mixed::block_out) {
        const unsigned char *const from = p;
        unsigned char *const to = o;
        if (!utf8_mixed::block<Index>(p, o)) break;
        const bool was_ascii = ascii;
        ascii = p - from == o - to;
        // Three input bytes for every two output bytes: only three-byte forms.
        threes = 2 * (p - from) == 3 * (o - to);
        if ((threes && takes<R>(path_threes)) || (ascii && was_ascii)) break;
    }
    return p != start;
}
#endif

// Eight characters with one test of their codes (the caller's of the
// bounds); false, with nothing moved, where one has none.  `ascii` tells
// whether all eight were ASCII.
template <class R, const uint16_t *Index>
[[gnu::always_inline]] inline bool group_of_eight(const unsigned char *&p, unsigned char *&o,
                                                  bool &ascii) {
    uint32_t entry[GROUP];
    const unsigned char *q = p;
    uint32_t none = 0, any = 0;
    for (size_t i = 0; i < GROUP; ++i) {
        uint32_t v;
        q += R::read_fast(q, &v);
        entry[i] = Index[v];
        none |= entry[i] - 1; // wraps round only for an entry of 0
        any |= entry[i];
    }
    if (none >> 31) return false;
    ascii = any < 0x80;
    for (size_t i = 0; i < GROUP; ++i)
        put_entry(o, entry[i]);
    p = q;
    return true;
}

#if defined(__x86_64__)
// Buffered blocks of mixed UTF-8 (utf8_buffered.h) while each is whole and
// neither all ASCII nor all three-byte forms, which other blocks take faster;
// `ascii` and `threes` tell which the last block was.  Returns how the last
// block ended (none: nothing moved).
template <const uint16_t *Index>
[[gnu::always_inline]] inline utf8_buffered::outcome
utf8_buffered_blocks(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                     unsigned char *o_end, bool &ascii, bool &threes) {
    using utf8_buffered::outcome;
    const unsigned char *const start = p;
    const utf8_decode::chunk_constants *const k = utf8_decode::constants_at();
    for (;;) {
        const unsigned char *const from = p;
        unsigned char *const to = o;
        outcome r;
        if (static_cast<size_t>(end - p) >= utf8_buffered::max_chunks * utf8_buffered::chunk_in &&
            static_cast<size_t>(o_end - o) >= utf8_buffered::max_chunks * utf8_buffered::chunk_out)
            r = utf8_buffered::block<Index, utf8_buffered::max_chunks>(k, p, o);
        else if (static_cast<size_t>(end - p) >= utf8_buffered::chunk_in &&
                 static_cast<size_t>(o_end - o) >= utf8_buffered::chunk_out)
            r = utf8_buffered::block<Index, 1>(k, p, o);
        else
            r = outcome::none;
        if (r == outcome::none) return p == start ? outcome::none : outcome::whole;
        ascii = p - from == o - to;
        // Three input bytes for every two output bytes: only three-byte forms.
        threes = 2 * (p - from) == 3 * (o - to);
        if (r == outcome::stopped || ascii || threes) return r;
    }
}
#endif

// Blocks of ASCII units narrowed; false where the first is not all ASCII
// (or not whole in the input and the room).  Once one block is, the next
// ones go in a loop of their own, out of line.
template <class R, class Block>
[[gnu::always_inline]] inline bool ascii_blocks(const unsigned char *&p, const unsigned char *end,
                                                unsigned char *&o, unsigned char *o_end) {
    constexpr size_t block_in = Block::units * R::unit;
    if (static_cast<size_t>(end - p) < block_in || static_cast<size_t>(o_end - o) < Block::units ||
        !Block::template narrow<R::unit, R::big>(p, o))
        return false;
    p += block_in;
    o += Block::units;
    if constexpr (takes<R>(path_ascii_loop)) {
        const size_t units = Block::template narrow_run<R::unit, R::big, takes<R>(path_stream)>(
            p, static_cast<size_t>(end - p) / R::unit, o, static_cast<size_t>(o_end - o));
        p += units * R::unit;
        o += units;
    }
    return true;
}

// Groups of characters, each group with one test of the bounds and one of
// its codes; after a group that is all ASCII, a block is tried first.  Returns at a
// group with a character without a code (or NUL), or at the end of the
// input or the room.
template <class R, const uint16_t *Index, class Block, bool NulPlain>
[[gnu::always_inline]] inline void groups(const unsigned char *&p_ref, const unsigned char *end,
                                          unsigned char *&o_ref, unsigned char *o_end) {
    // Copies, which the stores of output bytes cannot alias.
    const unsigned char *p = p_ref;
    unsigned char *o = o_ref;
    const write_back back{p_ref, p, o_ref, o};
    constexpr size_t need_in = (GROUP - 1) * R::max_len + R::lookahead;
    bool ascii = true;  // the group before was all ASCII (or there was none yet)
    bool threes = true; // the block before was all three-byte forms
    while (static_cast<size_t>(end - p) >= need_in && static_cast<size_t>(o_end - o) >= 2 * GROUP) {
        if constexpr (NulPlain) {
            if (ascii && ascii_blocks<R, Block>(p, end, o, o_end)) continue;
        }
        if constexpr (Block::gathers && reads_units<R>) {
            if (static_cast<size_t>(end - p) >= index_gather::units_in<R::unit> &&
                static_cast<size_t>(o_end - o) >= index_gather::units_out) {
                unsigned char *const to = o;
                if (index_gather::sixteen_units<Index, R::unit, R::big>(p, o)) {
                    ascii = o - to == 16;
                    continue;
                }
            }
        }
        if constexpr (Block::reads_utf8_threes && R::max_len == 3 && takes<R>(path_threes)) {
            if (threes && utf8_threes_blocks<Block, Index>(p, end, o, o_end)) {
                ascii = false;
                continue;
            }
        }
        if constexpr (Block::gathers && reads_utf8<R> && takes<R>(path_buffered)) {
            const utf8_buffered::outcome r =
                utf8_buffered_blocks<Index>(p, end, o, o_end, ascii, threes);
            // Stopped before a character that is not plain: the careful
            // path's.
            if (r == utf8_buffered::outcome::stopped) return;
            if (r == utf8_buffered::outcome::whole) continue;
        }
        if constexpr (Block::gathers && reads_utf8<R> && takes<R>(path_mixed)) {
            if (utf8_mixed_blocks<R, Index>(p, end, o, o_end, ascii, threes)) continue;
        }
        if (!group_of_eight<R, Index>(p, o, ascii)) return;
    }
}

// Up to a group's worth of characters one at a time, while the input holds
// what the reader loads and the room two bytes: through the group that
// held a character without a code, up to that character.
template <class R, const uint16_t *Index>
[[gnu::always_inline]] inline void singles(const unsigned char *&p_ref, const unsigned char *end,
                                           unsigned char *&o_ref, unsigned char *o_end) {
    const unsigned char *p = p_ref;
    unsigned char *o = o_ref;
    const write_back back{p_ref, p, o_ref, o};
    for (size_t i = 0; i < GROUP && static_cast<size_t>(end - p) >= R::lookahead && o_end - o >= 2;
         ++i) {
        uint32_t v;
        const size_t n = R::read_fast(p, &v);
        const uint32_t entry = Index[v];
        if (entry == 0) return;
        put_entry(o, entry);
        p += n;
    }
}

// NulPlain: NUL is written as itself (outside string mode, where the engine's
// step does just that); otherwise it stops the run and no block is narrowed.
template <class R, const uint16_t *Index, class Block, bool NulPlain>
[[gnu::always_inline]] inline void run_with(icv::in_cursor &in, icv::out_cursor &out) {
    const unsigned char *p = in.ptr;
    const unsigned char *const end = in.ptr + in.left;
    unsigned char *o = out.ptr;
    unsigned char *const o_end = out.ptr + out.left;
    do {
        groups<R, Index, Block, NulPlain>(p, end, o, o_end);
        singles<R, Index>(p, end, o, o_end);
    } while (careful_step<R, Index, NulPlain>(p, end, o, o_end));
    in.advance(static_cast<size_t>(p - in.ptr));
    out.left -= static_cast<size_t>(o - out.ptr);
    out.ptr = o;
}

template <class R, const uint16_t *Index, class Block>
[[gnu::always_inline]] inline void run_level(iconv_state *st, icv::in_cursor &in,
                                             icv::out_cursor &out) {
    if (!R::ready(st)) return;
    if (st->via_iconvstr)
        run_with<R, Index, Block, false>(in, out);
    else
        run_with<R, Index, Block, true>(in, out);
}

// One function per level, each compiled for its instructions with all of the
// run inlined into it.
template <class R, const uint16_t *Index>
[[gnu::flatten]] void run_scalar(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_level<R, Index, ascii_narrow_scalar>(st, in, out);
}
#if defined(__x86_64__)
template <class R, const uint16_t *Index>
[[gnu::flatten]] void run_sse2(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_level<R, Index, ascii_narrow_sse2>(st, in, out);
}
template <class R, const uint16_t *Index>
[[gnu::target(SIMD_AVX2_TARGET), gnu::flatten]] void run_avx2(iconv_state *st, icv::in_cursor &in,
                                                              icv::out_cursor &out) {
    run_level<R, Index, ascii_narrow_avx2>(st, in, out);
}
#endif

} // namespace to_cp949_bulk

// Index: the target's reverse index, laid out as cp949_reverse_index is, with
// 0 for every value the target's step would not write plainly.
template <class Reader, const uint16_t *Index = cp949_reverse_index> struct to_cp949_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        switch (simd_level_in_use()) {
#if defined(__x86_64__)
        case simd_level::avx2: return to_cp949_bulk::run_avx2<Reader, Index>(st, in, out);
        case simd_level::sse2: return to_cp949_bulk::run_sse2<Reader, Index>(st, in, out);
#endif
        default: return to_cp949_bulk::run_scalar<Reader, Index>(st, in, out);
        }
    }
};

#endif
