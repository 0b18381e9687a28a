/* The bulk run of the bridge's encoding step: the C library's pivot form to
 * MS-CP949.  Blocks of units that are all ASCII (NUL included: the C
 * library never asks for string mode, in which the engine would treat it
 * apart, so the engine's step writes it like any other ASCII) are narrowed
 * at once; the units between them go one at a
 * time, others than ASCII through the reverse index (cp949_code_of).  It
 * stops before anything else (a value without a code, too little room),
 * which the engine's step deals with, so the strict view and the C
 * library's flags never reach it. */
#ifndef BRIDGE_ENCODE_RUN_H
#define BRIDGE_ENCODE_RUN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/internal_ucs4.h"
#include "encodings/cp949_reverse.h"
#include "core/cursor.h"

namespace bridge {

struct internal_to_cp949_run {
    static constexpr size_t BLOCK = 4; // units

    static void run(iconv_state *, icv::in_cursor &in, icv::out_cursor &out) {
        const unsigned char *p = in.ptr;
        // The step before this one writes whole units; part of one, should
        // there ever be any, is the general step's to report.
        const unsigned char *const end = in.ptr + in.left / INTERNAL_UNIT * INTERNAL_UNIT;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + out.left;
        while (p != end) {
            const uint32_t v = unit_at(p);
            if (v < 0x80) {
                // A block is tried only where ASCII begins and goes on, so
                // that text of other characters with single spaces pays
                // next to nothing for it.
                if (static_cast<size_t>(end - p) >= BLOCK * INTERNAL_UNIT &&
                    static_cast<size_t>(o_end - o) >= BLOCK && unit_at(p + INTERNAL_UNIT) < 0x80 &&
                    ascii_block(p, o)) {
                    p += BLOCK * INTERNAL_UNIT;
                    o += BLOCK;
                    continue;
                }
                if (o == o_end) break;
                *o++ = static_cast<unsigned char>(v);
            } else {
                // No code (0) stops the run, and so would a code below
                // 0x100, which the writer gives one byte: the index has
                // none for a value from 0x80 up, but the general step is
                // the one that knows what to do with it.
                const uint32_t code = cp949_code_of(v);
                if (code < 0x100 || o_end - o < 2) break;
                put_pair(o, code);
                o += 2;
            }
            p += INTERNAL_UNIT;
        }
        in.advance(static_cast<size_t>(p - in.ptr));
        out.left -= static_cast<size_t>(o - out.ptr);
        out.ptr = o;
    }

  private:
    // A two-byte code, lead byte first, in one store.
    [[gnu::always_inline]] static void put_pair(unsigned char *o, uint32_t code) {
        uint16_t bytes = static_cast<uint16_t>(code);
        if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap16(bytes);
        std::memcpy(o, &bytes, sizeof bytes);
    }

    static uint32_t unit_at(const unsigned char *p) {
        uint32_t v;
        std::memcpy(&v, p, INTERNAL_UNIT);
        return v;
    }

    // CP949 writes ASCII as itself, NUL included; the whole block goes only
    // if every unit is such a character.
    [[gnu::always_inline]] static bool ascii_block(const unsigned char *p, unsigned char *o) {
        static_assert(BLOCK * INTERNAL_UNIT == 2 * sizeof(uint64_t));
        uint64_t w[2];
        std::memcpy(w, p, sizeof w);
        if (((w[0] | w[1]) & 0xFFFFFF80FFFFFF80u) != 0) return false;
        uint32_t u[BLOCK];
        std::memcpy(u, p, sizeof u);
        for (size_t i = 0; i < BLOCK; ++i)
            o[i] = static_cast<unsigned char>(u[i]);
        return true;
    }
};

} // namespace bridge

#endif
