/* The bulk run towards a code page from UTF-16 or UTF-32, whose byte order
 * the stream's first unit chose: the run of the plain reader of that order.
 * Each run is ready only once that unit has been read and only for its
 * own order, so before it the engine's steps read the mark. */
#ifndef MARKED_RUN_H
#define MARKED_RUN_H

#include "bulk/to_cp949_run.h"
#include "encodings/marked_forms.h"

template <class Reader, template <class> class Run> struct either_order_run : Run<Reader> {};

template <class Plain, template <class> class Run>
struct either_order_run<marked_plain_reader<Plain>, Run> {
    using same = marked_plain_reader<Plain>;
    using swapped = marked_plain_reader<typename swapped_order<Plain>::type>;
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        const bool big = (mark_word(st->from_enc_udata) & MARK_BIG) != 0;
        if (big == Plain::big)
            Run<same>::run(st, in, out);
        else
            Run<swapped>::run(st, in, out);
    }
};

#endif
