/* The bulk run of the bridge's encoding step: the C library's pivot form to
 * MS-CP949.  Blocks of units that are all ASCII other than NUL are narrowed
 * at once; the units between them go one at a time, others than ASCII
 * through the reverse index (cp949_code_of).  It stops before anything
 * else (NUL, a value without a code, a cut-short unit, too little room),
 * which the engine's step deals with, so the strict view and the C
 * library's flags never reach it. */
#ifndef BRIDGE_ENCODE_RUN_H
#define BRIDGE_ENCODE_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/internal_ucs4.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/binding.h"

namespace bridge {

struct internal_to_cp949_run {
    static constexpr size_t BLOCK = 4; // units

    static void run(iconv_state *, icv::in_cursor &in, icv::out_cursor &out) {
        const unsigned char *p = in.ptr;
        const unsigned char *const end = in.ptr + in.left / INTERNAL_UNIT * INTERNAL_UNIT;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + out.left;
        while (p != end) {
            const uint32_t v = unit_at(p);
            if (v - 1 < 0x7F) {
                // A block is tried only where ASCII begins, so that text
                // of other characters pays nothing for it.
                if (static_cast<size_t>(end - p) >= BLOCK * INTERNAL_UNIT &&
                    static_cast<size_t>(o_end - o) >= BLOCK && ascii_block(p, o)) {
                    p += BLOCK * INTERNAL_UNIT;
                    o += BLOCK;
                    continue;
                }
                if (o == o_end) break;
                *o++ = static_cast<unsigned char>(v);
            } else {
                // The writer would give a code below 0x100 one byte; the
                // index has none for a value from 0x80 up, and the general
                // step would deal with one if it had.
                const uint32_t code = cp949_code_of(v);
                if (code < 0x100 || o_end - o < 2) break;
                o[0] = static_cast<unsigned char>(code >> 8);
                o[1] = static_cast<unsigned char>(code);
                o += 2;
            }
            p += INTERNAL_UNIT;
        }
        in.advance(static_cast<size_t>(p - in.ptr));
        out.left -= static_cast<size_t>(o - out.ptr);
        out.ptr = o;
    }

  private:
    static uint32_t unit_at(const unsigned char *p) {
        uint32_t v;
        std::memcpy(&v, p, INTERNAL_UNIT);
        return v;
    }

    // CP949 writes ASCII other than NUL as itself; the whole block goes
    // only if every unit is such a character.  Two units to a word: none
    // has a bit above the low seven, and then adding 0x7F sets bit 7 of
    // each unit but NUL.
    [[gnu::always_inline]] static bool ascii_block(const unsigned char *p, unsigned char *o) {
        static_assert(BLOCK * INTERNAL_UNIT == 2 * sizeof(uint64_t));
        uint64_t w[2];
        std::memcpy(w, p, sizeof w);
        constexpr uint64_t high = 0xFFFFFF80FFFFFF80u, sevens = 0x0000007F0000007Fu,
                           bit7 = 0x0000008000000080u;
        if (((w[0] | w[1]) & high) != 0 || ((w[0] + sevens) & (w[1] + sevens) & bit7) != bit7)
            return false;
        uint32_t u[BLOCK];
        std::memcpy(u, p, sizeof u);
        for (size_t i = 0; i < BLOCK; ++i)
            o[i] = static_cast<unsigned char>(u[i]);
        return true;
    }
};

} // namespace bridge

#endif
