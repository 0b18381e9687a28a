/* A bulk run for any pair bound at compile time, made of the pair's own
 * slots: read, map to UCS-4, map to target incs, write, for as long as every
 * step succeeds and the character is an ordinary one.  It is the engine's
 * plain path without what only the other paths need (the replacement
 * policies, NUL, bytes without a character, the hex forms), so it gives
 * exactly the bytes that path gives; the first character it cannot take
 * whole is left, unread as far as the caller can tell, to the engine's step.
 *
 * The run calls the reader ahead of knowing whether the character fits, so
 * it is only for sources and targets without state hooks: with those, a
 * read or a write could not be taken back. */
#ifndef ICV_PLAIN_RUN_H
#define ICV_PLAIN_RUN_H

#include <cstddef>
#include <cstdint>

#include "generic_iconv/binding.h"
#include "generic_iconv/slots.h"

namespace icv {

template <const encoding_desc &From, const encoding_desc &To> struct plain_run {
    static_assert(From.save_state == nullptr && From.restore_state == nullptr,
                  "a source with state hooks needs the engine's step for every character");
    static_assert(To.save_state == nullptr && To.restore_state == nullptr,
                  "a target with state hooks needs the engine's step for every character");

    static void run(iconv_state *st, in_cursor &in, out_cursor &out) {
        while (in.left > 0) {
            uint32_t incs[MAX_OUT_INCS];
            size_t n_incs = 0;
            const size_t n = plain_char(st, in, incs, &n_incs);
            if (n == 0 || !write_all(st, incs, n_incs, out)) break;
            in.advance(n);
        }
    }

  private:
    // The input bytes of the character at `in` and its target incs, or 0
    // when it is anything but an ordinary character that the target has.
    // A failed read leaves no error behind: the step reads it again.
    static size_t plain_char(iconv_state *st, const in_cursor &in, uint32_t *incs, size_t *n_incs) {
        uint32_t inc = ICV_NO_CHAR;
        const int n = From.read_char(st, in.ptr, in.left, &inc);
        if (st->error != 0 || n <= 0) {
            st->error = 0;
            return 0;
        }
        if (inc == 0 || inc == ICV_NO_CHAR) return 0;
        uint32_t ucs4[MAX_UCS4];
        size_t ucs4_len = 0;
        if (From.inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) return 0;
        const int r = To.ucs4_to_inc(incs, ucs4, ucs4_len);
        if (r <= 0) return 0;
        *n_incs = static_cast<size_t>(r) / INC_BYTES;
        return static_cast<size_t>(n);
    }

    // All incs of one character, or nothing (false) when they do not fit.
    static bool write_all(iconv_state *st, const uint32_t *incs, size_t count, out_cursor &out) {
        const out_cursor saved = out;
        for (size_t i = 0; i < count; ++i) {
            const int w = To.output_char(st, incs[i], out.ptr, out.left);
            if (w <= 0) {
                st->error = 0;
                out = saved;
                return false;
            }
            out.ptr += w;
            out.left -= static_cast<size_t>(w);
        }
        return true;
    }
};

} // namespace icv

#endif
