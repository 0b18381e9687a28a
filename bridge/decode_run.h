/* The bulk run of the bridge's decoding steps: MS-CP949 to a Unicode form
 * through that form's plain writer (utf8_plain_writer, utf16_plain_writer,
 * internal_plain_writer).  Whole words of ASCII (NUL included, see
 * ascii_word.h) are widened at once; the characters between them go one at
 * a time, pairs by the encoding's own test of a plain pair
 * (cp949_char_value).  It stops before anything else (an illegal or
 * cut-short character, too little room), which the engine's step deals
 * with.  Every value a CP949 character has is a scalar value below U+10000,
 * so the writer takes it as the slots would. */
#ifndef BRIDGE_DECODE_RUN_H
#define BRIDGE_DECODE_RUN_H

#include <cstddef>
#include <cstdint>

#include "bridge/ascii_word.h"
#include "encodings/MS-CP949.h"
#include "generic_iconv/binding.h"

namespace bridge {

template <class Writer> struct cp949_decode_run {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        if (!Writer::ready(st)) return;
        const unsigned char *p = in.ptr;
        const unsigned char *const end = in.ptr + in.left;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + out.left;
        const size_t ascii_len = Writer::length(0x7F);
        while (p != end) {
            uint32_t v = p[0];
            size_t n = 1;
            if (v < 0x80) {
                // A word is tried only where ASCII begins and goes on, so
                // that text of pairs with single spaces pays next to
                // nothing for it.
                if (static_cast<size_t>(end - p) >= ASCII_WORD && p[1] < 0x80 &&
                    static_cast<size_t>(o_end - o) >= ASCII_WORD * ascii_len && ascii_word(p)) {
                    for (size_t i = 0; i < ASCII_WORD; ++i)
                        Writer::put(o + i * ascii_len, p[i]);
                    p += ASCII_WORD;
                    o += ASCII_WORD * ascii_len;
                    continue;
                }
            } else {
                if (end - p < 2) break;
                v = cp949_char_value(v, p[1]);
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

} // namespace bridge

#endif
