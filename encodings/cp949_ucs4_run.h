/* The bulk run from MS-CP949 to UCS-4 in one byte order: the plain
 * characters of the pair, ASCII other than NUL and the two-byte codes the
 * reader accepts that have a value, each written as one unit.  Anything else
 * (NUL, illegal or cut-short input, too little room, a byte order not yet
 * settled) is left to the engine's step, which knows the rules for it.  What
 * counts as a plain two-byte character is the CP949 encoding's own decision
 * (cp949_char_value), so a change of the reader's rules lands here too. */
#ifndef CP949_UCS4_RUN_H
#define CP949_UCS4_RUN_H

#include <cstddef>
#include <cstdint>

#include "../generic_iconv/binding.h"
#include "MS-CP949.h"
#include "UCS-4.h"

template <bool Little> struct cp949_ucs4_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        if (!ucs4_writes_plain(st->to_enc_udata, Little)) return;
        const unsigned char *p = in.ptr;
        const unsigned char *const end = in.ptr + in.left;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + (out.left & ~size_t{3});
        while (p != end && o != o_end) {
            uint32_t lead = p[0], v;
            if (lead < 0x80) {
                if (lead == 0) break;
                v = lead;
                p += 1;
            } else {
                if (end - p < 2) break;
                v = cp949_char_value(lead, p[1]);
                if (v == 0) break;
                p += 2;
            }
            ucs4_put_unit(o, v, Little);
            o += 4;
        }
        in.advance(static_cast<size_t>(p - in.ptr));
        out.left -= static_cast<size_t>(o - out.ptr);
        out.ptr = o;
    }
};

#endif
