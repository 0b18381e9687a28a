/* The conversion loop, written once for any pair of encodings.
 *
 * One step converts one character: read it with the source, map it through
 * UCS-4 to target incs (or let the replacement policy decide what takes its
 * place), write them all or nothing, and only then move the input past it.
 * The loop repeats steps while input and output room remain; a binding's
 * bulk run may take over the plain stretches in between.
 */
#ifndef ICV_ENGINE_H
#define ICV_ENGINE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "binding.h"
#include "handle.h"
#include "hex_restore.h"
#include "replacement.h"
#include "reset.h"
#include "slots.h"

namespace icv {

template <class B> struct engine {
    using slot = slots<B>;
    using policy = replacement<B>;

    static size_t convert(iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                          size_t *outbytesleft) {
        if (!valid_handle(st)) {
            errno = EBADF;
            return static_cast<size_t>(-1);
        }
        if (inbuf == nullptr || *inbuf == nullptr) return reset<B>::call(st, outbuf, outbytesleft);
        if (inbytesleft == nullptr) {
            errno = EFAULT;
            return static_cast<size_t>(-1);
        }
        st->non_id_count = 0;
        st->error = 0;
        errno = 0;
        in_cursor in{reinterpret_cast<const unsigned char *>(*inbuf), *inbytesleft};
        out_cursor out{nullptr, 0};
        if (outbuf != nullptr && *outbuf != nullptr && outbytesleft != nullptr)
            out = {reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft};

        loop(st, in, out);

        *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(in.ptr));
        *inbytesleft = in.left;
        if (outbuf != nullptr && *outbuf != nullptr) {
            *outbuf = reinterpret_cast<char *>(out.ptr);
            if (outbytesleft != nullptr) *outbytesleft = out.left;
        }
        return finish(st, in, out);
    }

  private:
    enum class outcome { next, stop };

    // Kept inside convert: a call of its own costs a short call more than
    // the whole rest of the loop.
    [[gnu::always_inline]] static void loop(iconv_state *st, in_cursor &in, out_cursor &out) {
        while (in.left > 0 && out.left > 0) {
            // Hex restoration looks at every character, so it has no bulk run.
            if constexpr (has_bulk_run<B>) {
                if (!restoring_hex(st)) {
                    B::run(st, in, out);
                    if (in.left == 0 || out.left == 0) break;
                }
            }
            if (step(st, in, out) == outcome::stop) break;
        }
    }

    // One character, or one hex form.  `stop` leaves the reason in
    // st->error, or 0 when the input ended inside a possible hex form.
    static outcome step(iconv_state *st, in_cursor &in, out_cursor &out) {
        slot::save_source(st);
        if (restoring_hex(st)) {
            switch (hex_restore<B>::restore(st, in, out)) {
            case hex_outcome::restored: return outcome::next;
            case hex_outcome::input_ended: return outcome::stop;
            case hex_outcome::cut_short: st->error = EINVAL; return outcome::stop;
            case hex_outcome::no_room: st->error = E2BIG; return outcome::stop;
            case hex_outcome::no_form: break;
            }
        }
        unit u;
        const verdict v = convert_char(st, in, u);
        if (v == verdict::stop) return outcome::stop;
        if (v == verdict::write) {
            slot::write_unit(st, u.incs, u.len / INC_BYTES, out);
            if (st->error == E2BIG) return outcome::stop;
        }
        in.advance(u.consumed);
        return outcome::next;
    }

    // What one input character becomes.
    struct unit {
        uint32_t incs[MAX_OUT_INCS];
        size_t len;      // bytes of incs
        size_t consumed; // input bytes the character takes
    };
    // write: the incs (possibly none) go out as a unit; skip: the bytes go
    // without output; stop: the call ends with the reason in st->error.
    enum class verdict { write, skip, stop };

    static verdict convert_char(iconv_state *st, const in_cursor &in, unit &u) {
        uint32_t inc = ICV_NO_CHAR;
        const int n = slot::read(st, in.ptr, in.left, &inc);
        // A reader that consumes nothing without an error, or rejects bytes
        // without naming them, would make the loop spin.
        ICV_ASSERT(n > 0 || (st->error != 0 && st->error != EILSEQ));
        u.len = 0;
        u.consumed = static_cast<size_t>(n > 0 ? n : 0);
        if (st->error != 0) return read_failed(st, in, u);
        if (inc == 0) return nul(st, u);
        if (inc == ICV_NO_CHAR) return verdict::skip;
        return map(st, in, inc, u);
    }

    static verdict read_failed(iconv_state *st, const in_cursor &in, unit &u) {
        if (st->error == EINVAL && st->via_iconvstr)
            u.consumed = in.left; // the string ends inside a character, which goes as one
        else if (st->error != EILSEQ)
            return verdict::stop;
        return policy::illegal(st, in.ptr, u.consumed, u.incs, &u.len) ? verdict::write
                                                                       : verdict::stop;
    }

    // NUL is written without a mapping; in string mode it ends the string
    // unless it is to be skipped.
    static verdict nul(iconv_state *st, unit &u) {
        if (st->via_iconvstr) return (st->flags & SKIP_NUL) ? verdict::write : verdict::stop;
        u.incs[0] = 0;
        u.len = INC_BYTES;
        return verdict::write;
    }

    static verdict map(iconv_state *st, const in_cursor &in, uint32_t inc, unit &u) {
        uint32_t ucs4[MAX_UCS4];
        size_t ucs4_len = 0;
        if (B::src(st).inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) {
            if (policy::illegal(st, in.ptr, u.consumed, u.incs, &u.len)) return verdict::write;
            st->error = EILSEQ;
            return verdict::stop;
        }
        const int r = B::dst(st).ucs4_to_inc(u.incs, ucs4, ucs4_len);
        if (r > 0) {
            u.len = static_cast<size_t>(r);
        } else {
            st->non_id_count += u.consumed;
            policy::non_identical(st, in.ptr, u.consumed, ucs4, ucs4_len, u.incs, &u.len);
        }
        return verdict::write;
    }

    static size_t finish(iconv_state *st, const in_cursor &in, const out_cursor &out) {
        if (st->error != 0) {
            // The source's state goes back to before the character that
            // stopped the call, which the next call reads again.  The reason
            // is the call's, whatever the hook does.
            const int err = st->error;
            slot::restore_source(st);
            st->error = err;
            errno = err;
            return static_cast<size_t>(-1);
        }
        if (in.left > 0 && out.left == 0) {
            st->error = E2BIG;
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        return st->non_id_count;
    }
};

} // namespace icv

#endif
