/* The descriptor slots as the engine calls them, through a binding: the
 * choice between narrow and wide slots, the optional hooks, and writing one
 * character's incs all or nothing. */
#ifndef ICV_SLOTS_H
#define ICV_SLOTS_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "binding.h"
#include "core/icv_assert.h"

namespace icv {

// Room for the longest output of one character: the hex form of a four-byte
// character (six incs per byte) or a transliteration (at most eight values).
inline constexpr size_t MAX_OUT_INCS = 24;
// Room for the UCS-4 values of one character.
inline constexpr size_t MAX_UCS4 = 8;

inline constexpr size_t INC_BYTES = sizeof(uint32_t);

template <class B> struct slots {
    static int read(iconv_state *st, const unsigned char *at, size_t left, uint32_t *inc) {
        const encoding_desc &s = B::src(st);
        if constexpr (B::wide_possible)
            if (st->from_wchar) return s.read_wchar(st, at, left, inc);
        return s.read_char(st, at, left, inc);
    }

    static int write(iconv_state *st, uint32_t inc, const out_cursor &out) {
        const encoding_desc &d = B::dst(st);
        if constexpr (B::wide_possible)
            if (st->to_wchar) return d.output_wchar(st, inc, out.ptr, out.left);
        return d.output_char(st, inc, out.ptr, out.left);
    }

    static void save_source(iconv_state *st) {
        const encoding_desc &s = B::src(st);
        if (s.save_state) s.save_state(st->from_enc_udata);
    }

    static void restore_source(iconv_state *st) {
        const encoding_desc &s = B::src(st);
        if (s.restore_state) s.restore_state(st->from_enc_udata);
    }

    // Writes one character's incs as a unit: on a failed write the output
    // and the target's state go back to where the character began.
    static void write_unit(iconv_state *st, const uint32_t *incs, size_t count, out_cursor &out) {
        const encoding_desc &d = B::dst(st);
        if (d.save_state) d.save_state(st->to_enc_udata);
        const out_cursor saved = out;
        for (size_t i = 0; i < count; ++i) {
            const int w = write(st, incs[i], out);
            if (w <= 0) {
                out = saved;
                if (d.restore_state) d.restore_state(st->to_enc_udata);
                return;
            }
            out.ptr += w;
            out.left -= static_cast<size_t>(w);
        }
    }

    // Source incs to target incs through UCS-4, for characters that are known
    // to map (those of a hex form held back by restoration).
    static size_t incs_to_incs(iconv_state *st, const uint32_t *from, size_t n, uint32_t *to) {
        const encoding_desc &s = B::src(st);
        const encoding_desc &d = B::dst(st);
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t ucs4[MAX_UCS4];
            size_t ucs4_len = 0;
            int ret_len = s.inc_to_ucs4(ucs4, &ucs4_len, from[i]);
            ICV_ASSERT(ret_len > 0);
            ret_len = d.ucs4_to_inc(to + used / INC_BYTES, ucs4, ucs4_len);
            ICV_ASSERT(ret_len > 0);
            used += static_cast<size_t>(ret_len) & ~(INC_BYTES - 1);
            ICV_ASSERT(used <= MAX_OUT_INCS * INC_BYTES);
        }
        return used / INC_BYTES;
    }
};

} // namespace icv

#endif
