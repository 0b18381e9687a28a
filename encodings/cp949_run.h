/* The bulk run from MS-CP949 to any target that can take every character
 * the reader yields: the plain characters, ASCII other than NUL and the
 * two-byte codes that make a character, each written by the target's plain
 * writer.  Anything else (NUL, illegal or cut-short input, too little room,
 * a target not ready to write plainly) is left to the engine's step, which
 * knows the rules for it.  What counts as a plain two-byte character is the
 * CP949 encoding's own decision (cp949_char_index, which cp949_char_value
 * reads), so a change of the reader's rules lands here too.
 *
 * A plain writer is a struct with
 *     static constexpr size_t ascii_unit;   // bytes of an ASCII byte's form
 *     static constexpr bool ascii_big;      // and their order (see ascii_block.h)
 *     static constexpr size_t max_bmp_len;  // the most bytes of a form below U+10000
 *     static constexpr size_t put_slack;    // put_bmp stores at most max_bmp_len + this
 *     static bool ready(const iconv_state *);               // may write plainly now
 *     static size_t put_bmp(unsigned char *, uint32_t v);   // stores v's form, returns its length
 * giving for every value below U+10000 (every value of the index is) the
 * bytes that the target's output slot writes; bytes it stores after the
 * form are overwritten by the next form, and the run calls it only where the
 * room holds them.  The tail writes exactly the forms.
 *
 * The run goes a block of input at a time: a block that is all ASCII is
 * widened at once (ascii_block.h, one kind per SIMD level); any other block
 * is read character by character up to its end with `step`, which has no
 * branch on the kind of character.  The last bytes of the input, and all of
 * it when the room is small, go character by character with every test. */
#ifndef CP949_RUN_H
#define CP949_RUN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../generic_iconv/binding.h"
#include "MS-CP949.h"
#include "ascii_block.h"
#include "simd_level.h"

namespace cp949_bulk {

static_assert(CP949_CHAR_FIRST_LEAD == 0x80 && CP949_CHAR_LEADS == 0x80 &&
                  CP949_CHAR_TRAILS == 0x100,
              "the index is read as one array by the two bytes with the lead's top bit cleared");

// The first byte at `p` and the byte after it, as one 16-bit load.
struct two_bytes {
    uint32_t first, entry; // entry: the index's, for first (top bit ignored) and the next
};
[[gnu::always_inline]] inline two_bytes read_two(const unsigned char *p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    const bool little = std::endian::native == std::endian::little;
    const uint32_t first = little ? w & 0xFFu : w >> 8;
    const uint32_t code = little ? __builtin_bswap16(w) : w;
    return {first, (&cp949_char_index[0][0])[code & 0x7FFFu]};
}

// The value of a character that starts with the byte `first`: `entry` (the
// index's) when the byte leads a pair, the byte itself below 0x80.  Chosen
// with a conditional move (by mask where there is none): compilers turn a
// conditional here into a branch, which text alternating ASCII with Hangul
// mispredicts at every switch.
[[gnu::always_inline]] inline uint32_t char_value(uint32_t first, uint32_t entry) {
#if defined(__x86_64__)
    uint32_t v = first;
    __asm__("testb $0x80, %b[first]\n\tcmovnz %[entry], %[v]"
            : [v] "+r"(v)
            : [entry] "r"(entry), [first] "q"(first)
            : "cc");
    return v;
#else
    const uint32_t ascii = (first >> 7) - 1u; // all ones below 0x80
    return entry ^ ((entry ^ first) & ascii);
#endif
}

// One character at `p`, which has a byte after it; false, with nothing
// written, when it is not plain (NUL gives 0, as a pair without a character
// does).
template <class W>
[[gnu::always_inline]] inline bool step(const unsigned char *&p, unsigned char *&o) {
    const two_bytes t = read_two(p);
    const uint32_t pair = t.first >> 7;
    const uint32_t v = char_value(t.first, t.entry);
    if (v == 0) return false;
    o += W::put_bmp(o, v);
    p += 1 + pair;
    return true;
}

// `count` two-byte characters at `p`, whose every other byte from the first
// is 0x80 or above; false where one is not plain, with `p` and `o` at it.
template <class W, size_t count>
[[gnu::always_inline]] inline bool pairs(const unsigned char *&p, unsigned char *&o) {
    for (size_t k = 0; k < count; ++k) {
        const uint32_t v = read_two(p + 2 * k).entry;
        if (v == 0) {
            p += 2 * k;
            return false;
        }
        o += W::put_bmp(o, v);
    }
    p += 2 * count;
    return true;
}

// Bit i for every even i below n: the bytes where a run of two-byte
// characters from the block's start has its lead bytes.
constexpr uint32_t lead_positions(size_t n) {
    uint32_t m = 0;
    for (size_t i = 0; i < n; i += 2)
        m |= 1u << i;
    return m;
}

// Where the characters of a block start, read from its mask alone, when
// every byte from 0x80 up (or NUL) that leads a pair has one of those as its
// trail, as in Hangul text; false otherwise, as for a letter trail.  Such
// bytes then come in runs whose lead bytes are the run's first byte and
// every other one after it; the sum m + even_starts clears exactly the runs
// that begin at an even position (the carry runs through each), which tells
// every run's parity.  A lead byte on the block's last byte pairs with the
// byte after the block.
template <size_t n> [[gnu::always_inline]] inline bool block_leads(uint32_t m, uint32_t &leads) {
    constexpr uint64_t even = 0x5555555555555555u & ((uint64_t{1} << n) - 1);
    constexpr uint64_t odd = ~even & ((uint64_t{1} << n) - 1);
    const uint64_t bits = m;
    const uint64_t even_starts = bits & ~(bits << 1) & even;
    const uint64_t in_even_runs = bits & ~(bits + even_starts);
    const uint64_t lead_bits = (in_even_runs & even) | (bits & ~in_even_runs & odd);
    leads = static_cast<uint32_t>(lead_bits);
    return ((lead_bits << 1) & (even | odd)) == (bits & ~lead_bits);
}

// The characters of a block starting at the bits of `starts`; false where
// one is not plain, with `p` and `o` at it.  Each is read at its own offset,
// so that no read waits for the one before it.
template <class W>
[[gnu::always_inline]] inline bool parsed(const unsigned char *&p, unsigned char *&o,
                                          uint32_t starts) {
    for (; starts != 0; starts &= starts - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(starts));
        const two_bytes t = read_two(p + k);
        const uint32_t v = char_value(t.first, t.entry);
        if (v == 0) {
            p += k;
            return false;
        }
        o += W::put_bmp(o, v);
    }
    return true;
}

// Whole blocks while a block and one more byte of input are left and the
// room holds a block's characters at their longest; false when it stopped at
// a character that is not plain.  A block is all plain ASCII, or two-byte
// characters throughout (as Hangul text is), or anything else, read
// character by character to its end.
template <class W, class Block>
[[gnu::always_inline]] inline bool blocks(const unsigned char *&p, const unsigned char *end,
                                          unsigned char *&o, const unsigned char *o_end) {
    constexpr size_t n = Block::bytes;
    constexpr uint32_t leads = lead_positions(n);
    static_assert(W::max_bmp_len >= W::ascii_unit);
    while (static_cast<size_t>(end - p) > n &&
           static_cast<size_t>(o_end - o) >= n * W::max_bmp_len + W::put_slack) {
        const uint32_t m = Block::mask(p);
        if (m == 0) {
            Block::template widen<W::ascii_unit, W::ascii_big>(p, o);
            p += n;
            o += n * W::ascii_unit;
        } else if ((m & leads) == leads) {
            if (!pairs<W, n / 2>(p, o)) return false;
        } else if (uint32_t leads; block_leads<n>(m, leads)) {
            const uint32_t ascii = ~m & static_cast<uint32_t>((uint64_t{1} << n) - 1);
            if (!parsed<W>(p, o, leads | ascii)) return false;
            p += n + (leads >> (n - 1));
        } else {
            const unsigned char *const block_end = p + n;
            do {
                if (!step<W>(p, o)) return false;
            } while (p < block_end);
        }
    }
    return true;
}

// The rest, one character at a time, each tested against the input's end
// and the room.
template <class W>
[[gnu::always_inline]] inline void tail(const unsigned char *&p, const unsigned char *end,
                                        unsigned char *&o, const unsigned char *o_end) {
    while (p != end) {
        const uint32_t b = p[0];
        if (b >= 0x80 && end - p < 2) return;
        const uint32_t v = b < 0x80 ? b : cp949_char_value(b, p[1]);
        if (v == 0) return;
        unsigned char form[W::max_bmp_len + W::put_slack];
        const size_t len = W::put_bmp(form, v);
        if (static_cast<size_t>(o_end - o) < len) return;
        std::memcpy(o, form, len);
        o += len;
        p += b < 0x80 ? 1 : 2;
    }
}

template <class W, class Block>
[[gnu::always_inline]] inline void run_with(iconv_state *st, icv::in_cursor &in,
                                            icv::out_cursor &out) {
    if (!W::ready(st)) return;
    const unsigned char *p = in.ptr;
    const unsigned char *const end = in.ptr + in.left;
    unsigned char *o = out.ptr;
    unsigned char *const o_end = out.ptr + out.left;
    if (blocks<W, Block>(p, end, o, o_end)) tail<W>(p, end, o, o_end);
    in.advance(static_cast<size_t>(p - in.ptr));
    out.left -= static_cast<size_t>(o - out.ptr);
    out.ptr = o;
}

// One function per level, each compiled for its instructions with all of the
// run inlined into it.
template <class W>
[[gnu::flatten]] void run_scalar(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_with<W, ascii_block_scalar>(st, in, out);
}
#if defined(__x86_64__)
template <class W>
[[gnu::flatten]] void run_sse2(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
    run_with<W, ascii_block_sse2>(st, in, out);
}
template <class W>
[[gnu::target("avx2"), gnu::flatten]] void run_avx2(iconv_state *st, icv::in_cursor &in,
                                                    icv::out_cursor &out) {
    run_with<W, ascii_block_avx2>(st, in, out);
}
#endif

} // namespace cp949_bulk

template <class Writer> struct cp949_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        switch (simd_level_in_use()) {
#if defined(__x86_64__)
        case simd_level::avx2: return cp949_bulk::run_avx2<Writer>(st, in, out);
        case simd_level::sse2: return cp949_bulk::run_sse2<Writer>(st, in, out);
#endif
        default: return cp949_bulk::run_scalar<Writer>(st, in, out);
        }
    }
};

#endif
