/* A call with no input: the host's request to bring the handle back to its
 * initial state, after writing out what it still holds when an output
 * buffer is given (a flush). */
#ifndef ICV_RESET_H
#define ICV_RESET_H

#include <cerrno>
#include <cstddef>

#include "hex_restore.h"
#include "slots.h"

namespace icv {

template <class B> struct reset {
    static size_t call(iconv_state *st, char **outbuf, size_t *outbytesleft) {
        st->error = 0;
        if (outbuf != nullptr && *outbuf != nullptr) {
            out_cursor out{reinterpret_cast<unsigned char *>(*outbuf),
                           outbytesleft != nullptr ? *outbytesleft : 0};
            const bool flushed = flush(st, out);
            *outbuf = reinterpret_cast<char *>(out.ptr);
            if (outbytesleft != nullptr) *outbytesleft = out.left;
            if (!flushed) {
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
        }
        // Failures of the set-up leave errno as they set it; the call itself
        // has succeeded.
        st->error = 0;
        const encoding_desc &s = B::src(st);
        const encoding_desc &d = B::dst(st);
        if (s.init_udata) s.init_udata(&st->from_enc_udata);
        if (d.init_udata) d.init_udata(&st->to_enc_udata);
        return 0;
    }

  private:
    // Writes the held characters of a possible hex form as text, then what
    // brings the target back to its initial state.  False when either does
    // not fit; the output then holds what was written before.
    static bool flush(iconv_state *st, out_cursor &out) {
        slots<B>::restore_source(st);
        if (st->pending_len > 0 && !hex_restore<B>::write_pending(st, st->pending_len, out))
            return false;
        const encoding_desc &d = B::dst(st);
        if (d.output_reset) {
            const int r = d.output_reset(st, out.ptr, out.left);
            if (st->error == E2BIG) return false;
            if (r > 0) {
                out.ptr += r;
                out.left -= static_cast<size_t>(r);
            }
        }
        return true;
    }
};

} // namespace icv

#endif
