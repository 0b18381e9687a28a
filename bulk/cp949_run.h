/* The bulk run from MS-CP949 to any target that can take every character
 * the reader yields: the plain characters, ASCII other than NUL and the
 * two-byte codes that make a character, each written by the target's plain
 * writer.  Anything else (NUL, illegal or cut-short input, too little room,
 * a target not ready to write plainly) is left to the engine's step, which
 * knows the rules for it.  What counts as a plain character is the CP949
 * encoding's own decision (cp949_char_index, which cp949_char_value reads),
 * so a change of the reader's rules lands here too.
 *
 * A plain writer is a struct with
 *     static constexpr size_t ascii_unit;   // bytes of an ASCII byte's form
 *     static constexpr bool ascii_big;      // and their order (see ascii_block.h)
 *     static constexpr size_t max_bmp_len;  // the most bytes of a form below U+10000
 *     static constexpr size_t put_slack;    // put_bmp stores at most max_bmp_len + this
 *     static bool ready(const iconv_state *);               // may write plainly now
 *     static size_t put_bmp(unsigned char *, uint32_t v);   // stores v's form, returns its length
 * and, optionally, a table of whole forms that the run then reads in place
 * of the value (see form_writer below),
 * giving for every value below U+10000 (every value of the index is) the
 * bytes that the target's output slot writes; bytes it stores after the
 * form are overwritten by the next form, and the run calls it only where the
 * room holds them.  The tail writes exactly the forms.
 *
 * The run goes a block of input at a time (ascii_block.h, one kind per SIMD
 * level): a block that is all ASCII is widened at once; one of two-byte
 * characters throughout is read pair by pair; one of both kinds, as mixed
 * text is, is widened as if it were ASCII and patched at each pair (see
 * `widened`); anything else is read character by character up to its end
 * with `step`, which has no branch on the kind of character.  The last bytes
 * of the input, and all of it when the room is small, go character by
 * character with every test.
 *
 * Within the room, bytes past the output that a call reports may have been
 * written over: the widening of a mixed block stores more units than the
 * block has characters, and the stores past its end are overwritten by the
 * next block's or left as they are when the run stops. */
#ifndef CP949_RUN_H
#define CP949_RUN_H

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cursor.h"
#include "encodings/MS-CP949.h"
#include "bulk/ascii_block.h"
#include "bulk/past_caches.h"
#include "bulk/simd_level.h"
#include "bulk/speed_paths.h"

namespace cp949_bulk {

// The run's paths that exist for speed alone (bulk/speed_paths.h).
enum speed_path : unsigned {
    path_stream = 1,  // long ASCII widened past the caches
    path_barrier = 2, // the empty assembly statement at widened's exit
};

// The first byte at `p` and the byte after it, as one 16-bit load.
struct two_bytes {
    uint32_t first;
    uint32_t word; // the two as cp949_char_index reads them: the second the high byte
    uint32_t code; // the two as a writer's forms hold them: the first, its top bit cleared, high
};
[[gnu::always_inline]] inline two_bytes read_two(const unsigned char *p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    const bool little = std::endian::native == std::endian::little;
    const uint32_t word = little ? w : __builtin_bswap16(w);
    const uint32_t code = little ? __builtin_bswap16(w) : w;
    return {word & 0xFFu, word, code & 0x7FFFu};
}

// `if_lead` when the byte `first` leads a pair, `if_ascii` below 0x80.
// Chosen by mask: compilers turn a conditional here into a branch, which
// text alternating ASCII with Hangul mispredicts at every switch.
[[gnu::always_inline]] inline uint32_t by_first(uint32_t first, uint32_t if_lead,
                                                uint32_t if_ascii) {
    const uint32_t ascii = (first >> 7) - 1u; // all ones below 0x80
    return if_lead ^ ((if_lead ^ if_ascii) & ascii);
}

// A writer with `forms` (see cp949_utf8.h) looks up each character's whole
// form, a pair's at its code and an ASCII byte's at forms_ascii plus the
// byte, and stores it with put_form; any other is given the character's
// value for put_bmp.  Either way the run holds one word per character, 0
// when the character is not plain.
template <class W>
concept form_writer = requires(unsigned char *o, uint32_t e) {
    { W::forms[W::forms_ascii] } -> std::convertible_to<uint32_t>;
    { W::put_form(o, e) } -> std::same_as<size_t>;
};

// A writer may also say that the run reads another edition of the code
// page, one that reads some pairs otherwise than MS-CP949's data does (as
// other characters, or as none): those are then not plain, and the step
// reads them.
//     static bool pair_differs(uint32_t word);
//         // for the two bytes as two_bytes::word holds them, false when
//         // the first is ASCII
//     template <class Block> static uint64_t differing_pairs(const unsigned char *p);
//         // bit i set when byte i of the block at p, with the byte after
//         // it (which may be the block's next), would be such a pair
// A block with such a pair goes character by character, so that the runs
// of pairs pay nothing per character for the test.
template <class W>
concept edition_writer = requires(uint32_t w, const unsigned char *p) {
    { W::pair_differs(w) } -> std::same_as<bool>;
    { W::template differing_pairs<ascii_block_scalar>(p) } -> std::same_as<uint64_t>;
};

// The word `x` of the character that starts with t.first, or 0 where the
// edition read differs there.
template <class W> [[gnu::always_inline]] inline uint32_t in_edition(two_bytes t, uint32_t x) {
    if constexpr (edition_writer<W>)
        return W::pair_differs(t.word) ? 0 : x;
    else
        return x;
}

// Whether a pair of the block at `p` that starts at a bit of `leads` is one
// the edition reads otherwise.
template <class W, class Block>
[[gnu::always_inline]] inline bool edition_differs(const unsigned char *p, uint64_t leads) {
    if constexpr (edition_writer<W>)
        return (W::template differing_pairs<Block>(p) & leads) != 0;
    else
        return false;
}

// The word of the two-byte character whose first byte is t.first, 0x80 or
// above (the index gives its value for either kind).
template <class W> [[gnu::always_inline]] inline uint32_t pair_word(two_bytes t) {
    if constexpr (form_writer<W>)
        return W::forms[t.code];
    else
        return (&cp949_char_index[0][0])[t.word];
}

// The word of the character that starts with t.first (NUL gives 0, as a
// pair without a character does).
template <class W> [[gnu::always_inline]] inline uint32_t char_word(two_bytes t) {
    if constexpr (form_writer<W>)
        return in_edition<W>(
            t,
            W::forms[by_first(t.first, t.code, static_cast<uint32_t>(W::forms_ascii) + t.first)]);
    else
        return in_edition<W>(t, (&cp949_char_index[0][0])[t.word]);
}

template <class W> [[gnu::always_inline]] inline size_t put_word(unsigned char *o, uint32_t x) {
    if constexpr (form_writer<W>)
        return W::put_form(o, x);
    else
        return W::put_bmp(o, x);
}

// One character at `p`, which has a byte after it; false, with nothing
// written, when it is not plain.
template <class W>
[[gnu::always_inline]] inline bool step(const unsigned char *&p, unsigned char *&o) {
    const two_bytes t = read_two(p);
    const uint32_t x = char_word<W>(t);
    if (x == 0) return false;
    o += put_word<W>(o, x);
    p += 1 + (t.first >> 7);
    return true;
}

// `count` two-byte characters at `p`, whose every other byte from the first
// is 0x80 or above; false where one is not plain, with `p` and `o` at it.
template <class W, size_t count>
[[gnu::always_inline]] inline bool pairs(const unsigned char *&p, unsigned char *&o) {
    // Unrolled, each pair is a load, a lookup, a test and a store at fixed
    // offsets.
#pragma GCC unroll 32
    for (size_t k = 0; k < count; ++k) {
        const uint32_t x = pair_word<W>(read_two(p + 2 * k));
        if (x == 0) {
            p += 2 * k;
            return false;
        }
        o += put_word<W>(o, x);
    }
    p += 2 * count;
    return true;
}

// Bit i for every even i below n: the bytes where a run of two-byte
// characters from the block's start has its lead bytes.
constexpr uint64_t lead_positions(size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; i += 2)
        m |= uint64_t{1} << i;
    return m;
}

// Bit i for every i below n.
template <size_t n> constexpr uint64_t all_bits = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;

// Where the characters of a block start, read from its mask alone, when
// every byte from 0x80 up (or NUL) that leads a pair has one of those as its
// trail, as in Hangul text; false otherwise, as for a letter trail.  Such
// bytes then come in runs whose lead bytes are the run's first byte and
// every other one after it; the sum m + even_starts clears exactly the runs
// that begin at an even position (the carry runs through each), which tells
// every run's parity.  A lead byte on the block's last byte pairs with the
// byte after the block.
template <size_t n> [[gnu::always_inline]] inline bool block_leads(uint64_t m, uint64_t &leads) {
    constexpr uint64_t even = 0x5555555555555555u & all_bits<n>;
    constexpr uint64_t odd = ~even & all_bits<n>;
    const uint64_t bits = m;
    const uint64_t even_starts = bits & ~(bits << 1) & even;
    const uint64_t in_even_runs = bits & ~(bits + even_starts);
    const uint64_t lead_bits = (in_even_runs & even) | (bits & ~in_even_runs & odd);
    leads = lead_bits;
    return ((lead_bits << 1) & (even | odd)) == (bits & ~lead_bits);
}

// The characters of a block starting at the bits of `starts`; false where
// one is not plain, with `p` and `o` at it.  Each is read at its own offset,
// so that no read waits for the one before it.
template <class W>
[[gnu::always_inline]] inline bool parsed(const unsigned char *&p, unsigned char *&o,
                                          uint64_t starts) {
    for (; starts != 0; starts &= starts - 1) {
        const size_t k = static_cast<size_t>(__builtin_ctzll(starts));
        const uint32_t x = char_word<W>(read_two(p + k));
        if (x == 0) {
            p += k;
            return false;
        }
        o += put_word<W>(o, x);
    }
    return true;
}

// Bits where a run of at least `len` set bits of `a` begins: runs of a
// power of two by doubling, then two of those overlapping.
template <size_t len> constexpr uint64_t run_starts(uint64_t a) {
    size_t have = 1;
    for (; 2 * have <= len; have *= 2)
        a &= a >> have;
    return len > have ? a & (a >> (len - have)) : a;
}

// Of the lead bytes `leads`, those followed inside the block by more ASCII
// than one widen_after stores.
template <class W, class Block>
[[gnu::always_inline]] inline uint64_t long_gaps(uint64_t m, uint64_t leads) {
    constexpr size_t n = Block::bytes, after = Block::template after_bytes<W::ascii_unit>;
    if constexpr (after + 2 >= n)
        return 0;
    else {
        return leads & (run_starts<after + 1>(~m & all_bits<n>) >> 2);
    }
}

// The characters of a block starting at the bits of `leads` and of the
// ASCII bytes between them, for a block already widened to `o` as if it
// were all ASCII, which is right up to the first two-byte character.  Each
// two-byte character is written at its place and the bytes after it widened
// once more behind it: so every ASCII byte gets its unit at its place from
// the widening after the last pair before it, and what lands past that is
// overwritten by the next pair.  After the pairs in `far`, where that does
// not reach the next pair, a whole block is widened as well; `Far` says
// whether there are any, so that most blocks do not test each pair.
// False where a pair is not plain, with `p` and `o` at it.
template <class W, class Block, bool Far>
[[gnu::always_inline]] inline bool widened(const unsigned char *&p, unsigned char *&o,
                                           uint64_t lead_bits, uint64_t far) {
    constexpr size_t n = Block::bytes, u = W::ascii_unit;
    const unsigned char *const in = p;
    // The byte at offset k, if ASCII after the pairs so far, is written at
    // base + u * k; each pair moves base by its length less its two bytes'
    // units, so it may lie below the output (hence a number).
    uintptr_t base = reinterpret_cast<uintptr_t>(o);
    for (uint64_t leads = lead_bits; leads != 0; leads &= leads - 1) {
        const size_t k = static_cast<size_t>(__builtin_ctzll(leads));
        const uint32_t x = pair_word<W>(read_two(in + k));
        if (x == 0) {
            size_t stop = k;
            // Keeps the compiler from holding in + k and base + u * k in
            // registers across the loop for this exit, where the loads and
            // stores can take them as addresses at no cost.
            if constexpr (takes<W>(path_barrier)) __asm__("" : "+r"(stop));
            p = in + stop;
            o = reinterpret_cast<unsigned char *>(base + u * stop);
            return false;
        }
        unsigned char *const at = reinterpret_cast<unsigned char *>(base + u * k);
        const size_t len = put_word<W>(at, x);
        Block::template widen_after<u, W::ascii_big>(in + k + 2, at + len);
        if (Far && (far >> k & 1) != 0)
            Block::template widen<u, W::ascii_big>(in + k + 2, at + len);
        base += len - 2 * u;
    }
    const size_t read = n + (lead_bits >> (n - 1));
    p = in + read;
    o = reinterpret_cast<unsigned char *>(base + u * read);
    return true;
}

// A block of ASCII and two-byte characters starting at the bits of `leads`
// and the other bits clear in `m`: widened and patched where the input goes
// on for a block and more after it (a widening behind a pair reads past the
// block) and the room holds what the widening writes past the characters;
// else character by character.
template <class W, class Block>
[[gnu::always_inline]] inline bool mixed(const unsigned char *&p, const unsigned char *end,
                                         unsigned char *&o, const unsigned char *o_end, uint64_t m,
                                         uint64_t leads) {
    constexpr size_t n = Block::bytes;
    constexpr size_t room = n * (W::max_bmp_len + W::ascii_unit) + W::put_slack;
    if (static_cast<size_t>(end - p) <= 2 * n + 1 || static_cast<size_t>(o_end - o) < room) {
        if (!parsed<W>(p, o, leads | (~m & all_bits<n>))) return false;
        p += n + (leads >> (n - 1));
        return true;
    }
    Block::template widen<W::ascii_unit, W::ascii_big>(p, o);
    if (const uint64_t far = long_gaps<W, Block>(m, leads); far != 0)
        return widened<W, Block, true>(p, o, leads, far);
    return widened<W, Block, false>(p, o, leads, 0);
}

template <class Block>
concept can_stream = requires(const unsigned char *in, unsigned char *out) {
    Block::template widen_stream<1, false>(in, out);
    Block::stream_fence();
};

// A block of ASCII widened past the caches, or, while the output is not yet
// aligned for that, as many of its units as bring it there; false, with
// nothing done, where units of this size cannot align it.  Sets `streamed`
// when it has stored past the caches.
template <class W, class Block>
[[gnu::always_inline]] inline bool stream_ascii(const unsigned char *&p, unsigned char *&o,
                                                bool &streamed) {
    constexpr size_t n = Block::bytes, u = W::ascii_unit, align = Block::stream_align;
    const size_t off = reinterpret_cast<uintptr_t>(o) % align;
    if (off % u != 0) return false;
    if (off == 0) {
        Block::template widen_stream<u, W::ascii_big>(p, o);
        streamed = true;
        p += n;
        o += n * u;
        return true;
    }
    Block::template widen<u, W::ascii_big>(p, o);
    const size_t units = (align - off) / u;
    p += units;
    o += units * u;
    return true;
}

// Whole blocks while a block and one more byte of input are left and the
// room holds a block's characters at their longest; false when it stopped at a character that is
// not plain.  A block is all plain ASCII, or two-byte characters throughout (as Hangul text is), or
// both, as mixed text is, or anything else, read character by character to
// its end.
template <class W, class Block>
[[gnu::always_inline]] inline bool blocks(const unsigned char *&p, const unsigned char *end,
                                          unsigned char *&o, const unsigned char *o_end,
                                          bool &streamed) {
    constexpr size_t n = Block::bytes;
    constexpr uint64_t pair_leads = lead_positions(n); // of a block of pairs throughout
    static_assert(W::max_bmp_len >= W::ascii_unit);
    while (static_cast<size_t>(end - p) > n &&
           static_cast<size_t>(o_end - o) >= n * W::max_bmp_len + W::put_slack) {
        const uint64_t m = Block::mask(p);
        if (m == 0) {
            if constexpr (can_stream<Block> && takes<W>(path_stream))
                if (static_cast<size_t>(end - p) >= stream_from &&
                    stream_ascii<W, Block>(p, o, streamed))
                    continue;
            Block::template widen<W::ascii_unit, W::ascii_big>(p, o);
            p += n;
            o += n * W::ascii_unit;
        } else if ((m & pair_leads) == pair_leads && !edition_differs<W, Block>(p, pair_leads)) {
            if (!pairs<W, n / 2>(p, o)) return false;
        } else if (uint64_t leads;
                   block_leads<n>(m, leads) && !edition_differs<W, Block>(p, leads)) {
            if (!mixed<W, Block>(p, end, o, o_end, m, leads)) return false;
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
        const uint32_t v = b < 0x80 ? b : in_edition<W>(read_two(p), cp949_char_value(b, p[1]));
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
    bool streamed = false;
    const bool all_blocks = blocks<W, Block>(p, end, o, o_end, streamed);
    if constexpr (can_stream<Block> && takes<W>(path_stream))
        if (streamed) Block::stream_fence();
    if (all_blocks) tail<W>(p, end, o, o_end);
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
[[gnu::target(SIMD_AVX2_TARGET), gnu::flatten]] void run_avx2(iconv_state *st, icv::in_cursor &in,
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
