/* The bulk run towards MS-CP949 from any Unicode form, for the modules and
 * the C library bridge alike.  The form is read by a plain reader:
 *     static constexpr size_t unit;       // bytes of one ASCII character
 *     static constexpr bool big;          // a unit's most significant byte first
 *     static bool ready(const iconv_state *);  // reads as the source's slot would
 *     static size_t read(const unsigned char *p, size_t left, uint32_t *v);
 *         // the bytes of the well-formed character at p (its value in *v),
 *         // or 0 for anything else: ill-formed, cut short, or a form the
 *         // source's slot does not read as one plain character
 * Runs of ASCII go a block at a time (ascii_narrow.h, one kind per SIMD
 * level), every other character through the reverse index with one load.
 * The run stops before the first character that is not plain (no code, NUL
 * where the engine treats it apart, not well-formed, too little room) and
 * leaves it to the engine's step, so every byte, result, errno, count and
 * pointer is the step's; it writes nothing past what it reports. */
#ifndef TO_CP949_RUN_H
#define TO_CP949_RUN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulk/ascii_narrow.h"
#include "bulk/simd_level.h"
#include "core/cursor.h"
#include "encodings/cp949_reverse.h"

namespace to_cp949_bulk {

// A two-byte code, lead byte first, in one store.
[[gnu::always_inline]] inline void put_pair(unsigned char *o, uint32_t code) {
    uint16_t bytes = static_cast<uint16_t>(code);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap16(bytes);
    std::memcpy(o, &bytes, sizeof bytes);
}

// NulPlain: NUL is written as itself (outside string mode, where the engine's
// step does just that); otherwise it stops the run and no block is narrowed.
template <class R, class Block, bool NulPlain>
[[gnu::always_inline]] inline void run_with(icv::in_cursor &in, icv::out_cursor &out) {
    const unsigned char *p = in.ptr;
    const unsigned char *const end = in.ptr + in.left;
    unsigned char *o = out.ptr;
    unsigned char *const o_end = out.ptr + out.left;
    constexpr size_t block_in = Block::units * R::unit;
    for (;;) {
        uint32_t v;
        const size_t n = R::read(p, static_cast<size_t>(end - p), &v);
        if (n == 0) break;
        if (v < 0x80) {
            // A block is tried only where ASCII begins, so that Korean text
            // with single spaces pays next to nothing for it.
            if constexpr (NulPlain) {
                if (static_cast<size_t>(end - p) >= block_in &&
                    static_cast<size_t>(o_end - o) >= Block::units &&
                    Block::template narrow<R::unit, R::big>(p, o)) {
                    p += block_in;
                    o += Block::units;
                    continue;
                }
            } else if (v == 0) {
                break;
            }
            if (o == o_end) break;
            *o++ = static_cast<unsigned char>(v);
        } else {
            const uint32_t code = cp949_code_of(v);
            // Every code of a value from 0x80 up has two bytes.
            if (code == 0 || o_end - o < 2) break;
            put_pair(o, code);
            o += 2;
        }
        p += n;
    }
    in.advance(static_cast<size_t>(p - in.ptr));
    out.left -= static_cast<size_t>(o - out.ptr);
    out.ptr = o;
}

template <class R, class Block>
[[gnu::always_inline]] inline void run_level(iconv_state *st, icv::in_cursor &in,
                                             icv::out_cursor &out) {
    if (!R::ready(st)) return;
    if (st->via_iconvstr)
        run_with<R, Block, false>(in, out);
    else
        run_with<R, Block, true>(in, out);
}

// One function per level, each compiled for its instructions with all of the
// run inlined into it.
template <class R>
[[gnu::flatten]] void run_scalar(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_level<R, ascii_narrow_scalar>(st, in, out);
}
#if defined(__x86_64__)
template <class R>
[[gnu::flatten]] void run_sse2(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_level<R, ascii_narrow_sse2>(st, in, out);
}
template <class R>
[[gnu::target(SIMD_AVX2_TARGET), gnu::flatten]] void run_avx2(iconv_state *st, icv::in_cursor &in,
                                                              icv::out_cursor &out) {
    run_level<R, ascii_narrow_avx2>(st, in, out);
}
#endif

} // namespace to_cp949_bulk

template <class Reader> struct to_cp949_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        switch (simd_level_in_use()) {
#if defined(__x86_64__)
        case simd_level::avx2: return to_cp949_bulk::run_avx2<Reader>(st, in, out);
        case simd_level::sse2: return to_cp949_bulk::run_sse2<Reader>(st, in, out);
#endif
        default: return to_cp949_bulk::run_scalar<Reader>(st, in, out);
        }
    }
};

#endif
