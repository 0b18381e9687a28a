/* The bulk run from MS-CP949 to any target that can take every character
 * the reader yields: the plain characters, ASCII other than NUL and the
 * two-byte codes that make a character, each written by the target's plain
 * writer.  Anything else (NUL, illegal or cut-short input, too little room,
 * a target not ready to write plainly) is left to the engine's step, which
 * knows the rules for it.  What counts as a plain two-byte character is the
 * CP949 encoding's own decision (cp949_char_value), so a change of the
 * reader's rules lands here too.
 *
 * A plain writer is a struct with
 *     static bool ready(const iconv_state *);     // may write plainly now
 *     static size_t length(uint32_t value);       // bytes of its form
 *     static void put(unsigned char *, uint32_t); // stores that many bytes
 * giving for every value the bytes that the target's output slot writes. */
#ifndef CP949_RUN_H
#define CP949_RUN_H

#include <cstddef>
#include <cstdint>

#include "../generic_iconv/binding.h"
#include "MS-CP949.h"

template <class Writer> struct cp949_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        if (!Writer::ready(st)) return;
        const unsigned char *p = in.ptr;
        const unsigned char *const end = in.ptr + in.left;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + out.left;
        while (p != end) {
            uint32_t lead = p[0], v;
            size_t n = 1;
            if (lead < 0x80) {
                if (lead == 0) break;
                v = lead;
            } else {
                if (end - p < 2) break;
                v = cp949_char_value(lead, p[1]);
                if (v == 0) break;
                n = 2;
            }
            const size_t len = Writer::length(v);
            if (static_cast<size_t>(o_end - o) < len) break;
            Writer::put(o, v);
            o += len;
            p += n;
        }
        in.advance(static_cast<size_t>(p - in.ptr));
        out.left -= static_cast<size_t>(o - out.ptr);
        out.ptr = o;
    }
};

#endif
