/* The conversion loop, written once for any pair of encodings.
 *
 * The loop reaches the encodings only through a binding: `dynamic_binding`
 * reads the descriptors from the state at run time; `static_binding` names two
 * descriptors known at compile time, so that the compiler can call (and
 * inline) their slots directly and drop the steps whose slots are null.  Both
 * produce the same bytes, results and errno for every input.
 */
#ifndef GENERIC_ICONV_LOOP_H
#define GENERIC_ICONV_LOOP_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generic_iconv.h"
#include "icv_assert.h"

namespace icv {

inline constexpr uint32_t NO_CHAR = 0xFFFFFFFFu; // bytes consumed, no character

// Room for the longest output of one character: the hex form of a four-byte
// character (six incs per byte), or a transliteration (at most eight values).
inline constexpr size_t MAX_OUT_INCS = 24;
inline constexpr size_t MAX_UCS4 = 8;
inline constexpr size_t TRANSLIT_AREA_BYTES = 32;
inline constexpr size_t HEX_FORM_LEN = 6;

static_assert(TRANSLIT_AREA_BYTES / sizeof(uint32_t) <= MAX_OUT_INCS);
static_assert(sizeof(iconv_state::pending_incs) / sizeof(uint32_t) == HEX_FORM_LEN);

struct dynamic_binding {
    static constexpr bool wide_possible = true;
    static const encoding_desc &src(const iconv_state *st) { return *st->from_enc; }
    static const encoding_desc &dst(const iconv_state *st) { return *st->to_enc; }
};

// A binding may also offer `static void run(iconv_state *, const unsigned
// char *&in, size_t &inleft, out_cursor &out)`: it converts characters for
// as long as each one would take the plain path (read, map, map, write one
// unit) and gives exactly the bytes that path gives.
template <const encoding_desc &From, const encoding_desc &To> struct static_binding {
    static constexpr bool wide_possible = false;
    static constexpr const encoding_desc &src(const iconv_state *) { return From; }
    static constexpr const encoding_desc &dst(const iconv_state *) { return To; }
};

// The engine's own copies of the hex-form prefixes (as UCS-4 values).
inline constexpr uint32_t ILLEGAL_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D}; // "IL--"
inline constexpr uint32_t NON_ID_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};  // "NI--"

// The caller's output position, moved only by whole characters.
struct out_cursor {
    unsigned char *ptr;
    size_t left;
};

template <class B> struct engine {
    static int read(iconv_state *st, const unsigned char *at, size_t left, uint32_t *inc) {
        const encoding_desc &s = B::src(st);
        if constexpr (B::wide_possible)
            if (st->from_wchar) return s.read_wchar(st, at, left, inc);
        return s.read_char(st, at, left, inc);
    }

    static int write(iconv_state *st, uint32_t inc, out_cursor &out) {
        const encoding_desc &d = B::dst(st);
        if constexpr (B::wide_possible)
            if (st->to_wchar) return d.output_wchar(st, inc, out.ptr, out.left);
        return d.output_char(st, inc, out.ptr, out.left);
    }

    static void restore_source(iconv_state *st) {
        const encoding_desc &s = B::src(st);
        if (s.restore_state) s.restore_state(st->from_enc_udata);
    }

    // Writes one character's incs all or nothing: on a failed write the
    // output goes back to where the character began.
    static void write_unit(iconv_state *st, const uint32_t *incs, size_t count, out_cursor &out) {
        const encoding_desc &d = B::dst(st);
        if (d.save_state) d.save_state(st->to_enc_udata);
        const out_cursor saved = out;
        for (size_t i = 0; i < count; ++i) {
            int w = write(st, incs[i], out);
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
    // to map (prefix letters and digits held back by hex restoration).
    static size_t incs_to_incs(iconv_state *st, const uint32_t *from, size_t n, uint32_t *to) {
        const encoding_desc &s = B::src(st);
        const encoding_desc &d = B::dst(st);
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t ucs4[MAX_UCS4];
            size_t ucs4_len = 0;
            int ret_len = s.inc_to_ucs4(ucs4, &ucs4_len, from[i]);
            ICV_ASSERT(ret_len > 0);
            ret_len = d.ucs4_to_inc(to + used / sizeof(uint32_t), ucs4, ucs4_len);
            ICV_ASSERT(ret_len > 0);
            used += static_cast<size_t>(ret_len) & ~(sizeof(uint32_t) - 1);
            ICV_ASSERT(used <= MAX_OUT_INCS * sizeof(uint32_t));
        }
        return used / sizeof(uint32_t);
    }

    // Writes the first `count` characters held back by hex restoration as
    // ordinary text, as one unit.  Fails (false) only for lack of room, and
    // then keeps them all pending.
    static bool write_pending(iconv_state *st, size_t count, out_cursor &out) {
        uint32_t incs[MAX_OUT_INCS];
        size_t n = incs_to_incs(st, st->pending_incs, count, incs);
        write_unit(st, incs, n, out);
        if (st->error == E2BIG) return false;
        st->pending_len -= count;
        std::memmove(st->pending_incs, st->pending_incs + count,
                     st->pending_len * sizeof(uint32_t));
        return true;
    }

    // A call with no input: flush (when there is an output buffer) and reset.
    static size_t reset(iconv_state *st, char **outbuf, size_t *outbytesleft) {
        const encoding_desc &s = B::src(st);
        const encoding_desc &d = B::dst(st);
        st->error = 0;
        if (outbuf != nullptr && *outbuf != nullptr) {
            out_cursor out{reinterpret_cast<unsigned char *>(*outbuf),
                           outbytesleft != nullptr ? *outbytesleft : 0};
            restore_source(st);
            if (st->pending_len > 0 && !write_pending(st, st->pending_len, out)) {
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
            if (d.output_reset) {
                int r = d.output_reset(st, out.ptr, out.left);
                if (st->error == E2BIG) {
                    store(out, outbuf, outbytesleft);
                    errno = E2BIG;
                    return static_cast<size_t>(-1);
                }
                if (r > 0) {
                    out.ptr += r;
                    out.left -= static_cast<size_t>(r);
                }
            }
            store(out, outbuf, outbytesleft);
        }
        st->error = 0;
        if (s.init_udata) s.init_udata(&st->from_enc_udata);
        if (d.init_udata) d.init_udata(&st->to_enc_udata);
        return 0;
    }

    static void store(const out_cursor &out, char **outbuf, size_t *outbytesleft) {
        *outbuf = reinterpret_cast<char *>(out.ptr);
        if (outbytesleft != nullptr) *outbytesleft = out.left;
    }

    // The hex form of `n` bytes: per byte, the prefix and two upper-case
    // digits, each character mapped to one target inc.
    static size_t replace_with_hex_string(iconv_state *st, const uint32_t *prefix,
                                          const unsigned char *bytes, size_t n, uint32_t *buf) {
        static constexpr char digits[] = "0123456789ABCDEF";
        const encoding_desc &d = B::dst(st);
        ICV_ASSERT(n * HEX_FORM_LEN <= MAX_OUT_INCS);
        uint32_t tmpl[4];
        for (size_t i = 0; i < 4; ++i) {
            int len = d.ucs4_to_inc(&tmpl[i], &prefix[i], sizeof(uint32_t));
            ICV_ASSERT(len == sizeof(unsigned));
        }
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            for (uint32_t t : tmpl)
                buf[k++] = t;
            const uint32_t hi = static_cast<unsigned char>(digits[bytes[i] >> 4]);
            int len = d.ucs4_to_inc(&buf[k++], &hi, sizeof(uint32_t));
            ICV_ASSERT(len == sizeof(unsigned));
            const uint32_t lo = static_cast<unsigned char>(digits[bytes[i] & 0x0F]);
            len = d.ucs4_to_inc(&buf[k++], &lo, sizeof(uint32_t));
            ICV_ASSERT(len == sizeof(unsigned));
        }
        return k * sizeof(uint32_t);
    }

    // Illegal input: fills `buf` and returns true when a behaviour bit covers
    // it; false stops the conversion.
    static bool illegal(iconv_state *st, const unsigned char *bytes, size_t n, uint32_t *buf,
                        size_t *buf_len) {
        const int flags = st->flags;
        const encoding_desc &d = B::dst(st);
        if (flags & DISCARD_ILLEGAL) {
            *buf_len = 0;
        } else if (flags & REPLACE_ILLEGAL) {
            size_t units = d.non_id_chars_len / sizeof(uint32_t);
            ICV_ASSERT(units <= MAX_OUT_INCS);
            for (size_t k = 0; k < units; ++k) {
                // Should the target lack its own replacement, the unit itself
                // stands in rather than whatever the slot held.
                buf[k] = d.non_id_chars[k];
                d.ucs4_to_inc(&buf[k], &d.non_id_chars[k], sizeof(uint32_t));
            }
            *buf_len = units * sizeof(uint32_t);
        } else if (flags & HEX_ILLEGAL) {
            *buf_len = replace_with_hex_string(st, ILLEGAL_PREFIX, bytes, n, buf);
        } else {
            return false;
        }
        st->error = 0;
        return true;
    }

    // The library's answer, mapped value by value into the target; false
    // when there is none or any value has no inc.  The library is outside
    // code: a length beyond its 32-byte area or not a whole number of values
    // is treated as no answer, so nothing outside the area is ever read.
    static bool transliterate(iconv_state *st, const uint32_t *ucs4, size_t ucs4_len, uint32_t *buf,
                              size_t *buf_len) {
        const encoding_desc &d = B::dst(st);
        uint32_t area[TRANSLIT_AREA_BYTES / sizeof(uint32_t)] = {};
        size_t len = SIZE_MAX; // a library that forgets to set it gives no answer
        if (st->translit_fn(area, &len, ucs4, ucs4_len) == 0) return false;
        if (len > TRANSLIT_AREA_BYTES || len % sizeof(uint32_t) != 0) return false;
        size_t used = 0, at = 0;
        while (at < len) {
            int r = d.ucs4_to_inc(buf + used / sizeof(uint32_t), area + at / sizeof(uint32_t),
                                  len - at);
            size_t step = static_cast<size_t>(r) & ~(sizeof(uint32_t) - 1);
            if (r <= 0 || step == 0 || step > len - at) return false;
            at += step;
            used += step;
        }
        *buf_len = used;
        return true;
    }

    // A character the target cannot represent; never stops the conversion.
    static void non_identical(iconv_state *st, const unsigned char *bytes, size_t n,
                              const uint32_t *ucs4, size_t ucs4_len, uint32_t *buf,
                              size_t *buf_len) {
        const int flags = st->flags;
        const encoding_desc &d = B::dst(st);
        if (flags & DISCARD_NON_ID) {
            *buf_len = 0;
        } else if (flags & HEX_NON_ID) {
            *buf_len = replace_with_hex_string(st, NON_ID_PREFIX, bytes, n, buf);
        } else if ((flags & TRANSLITERATE) && st->translit_fn != nullptr && ucs4_len > 0 &&
                   transliterate(st, ucs4, ucs4_len, buf, buf_len)) {
            // the transliteration fills the buffer
        } else {
            size_t len = d.non_id_chars_len & ~(sizeof(uint32_t) - 1);
            ICV_ASSERT(len <= MAX_OUT_INCS * sizeof(uint32_t));
            std::memcpy(buf, d.non_id_chars, len);
            *buf_len = len;
        }
    }

    static int toDecml(iconv_state *st, uint32_t c0, uint32_t c1) {
        const encoding_desc &s = B::src(st);
        int i0 = s.hex_to_int(c0), i1 = s.hex_to_int(c1);
        ICV_ASSERT(i0 != -1 && i1 != -1);
        return i0 * 16 + i1;
    }

    enum class hex_outcome { restored, input_ended, no_form, no_room };

    // How far a hex form matches: `held` characters first, then the input.
    struct form_match {
        enum { mismatch, complete, input_ended } status;
        size_t len; // characters matched
        uint32_t chars[HEX_FORM_LEN];
        const unsigned char *cursor; // input after the matched characters
        size_t count;
    };

    // Matches without consuming anything.  Which prefix applies is decided
    // by the first character; the prefix is case-sensitive, the digits are
    // not.  A reader error ends the match: the character is then read again
    // by the normal path, which deals with it.
    static form_match match_form(iconv_state *st, const uint32_t *held, size_t nheld,
                                 const unsigned char *in, size_t inleft) {
        const encoding_desc &s = B::src(st);
        const int flags = st->flags;
        form_match m{form_match::mismatch, 0, {}, in, inleft};
        const uint32_t *prefix = nullptr;
        for (;;) {
            uint32_t c = NO_CHAR;
            int r = 0;
            if (m.len < nheld) {
                c = held[m.len];
            } else if (m.count == 0) {
                m.status = form_match::input_ended;
                return m;
            } else {
                r = read(st, m.cursor, m.count, &c);
                if (st->error != 0 || r <= 0) {
                    st->error = 0;
                    return m;
                }
            }
            if (m.len == 0) {
                if ((flags & RESTORE_HEX_ILLEGAL) && c == s.illegal_prefix[0])
                    prefix = s.illegal_prefix;
                else if ((flags & RESTORE_HEX_NON_ID) && c == s.non_id_prefix[0])
                    prefix = s.non_id_prefix;
                else
                    return m;
            }
            if (m.len < 4 ? c != prefix[m.len] : s.hex_to_int(c) == -1) return m;
            m.chars[m.len++] = c;
            m.cursor += r;
            m.count -= static_cast<size_t>(r);
            if (m.len == HEX_FORM_LEN) {
                m.status = form_match::complete;
                return m;
            }
        }
    }

    // Looks for a hex form ("IL--" or "NI--" and two digits) at the input.
    // Characters of a possible form that the input ends inside are consumed
    // and held in the state, so that a form split across calls is still
    // found.  When the held characters turn out not to begin a form, only
    // those from which no form can start are written as ordinary text; the
    // search goes on from the next one, so the output never depends on where
    // the input was split.
    static hex_outcome restore_hex_string(iconv_state *st, const unsigned char *&in, size_t &inleft,
                                          out_cursor &out) {
        for (;;) {
            const size_t k0 = st->pending_len;
            form_match m = match_form(st, st->pending_incs, k0, in, inleft);
            if (m.status == form_match::complete) {
                // Held characters written just before may have used the room.
                if (out.left == 0) return hex_outcome::no_room;
                *out.ptr++ = static_cast<unsigned char>(toDecml(st, m.chars[4], m.chars[5]));
                --out.left;
                in = m.cursor;
                inleft = m.count;
                st->pending_len = 0;
                return hex_outcome::restored;
            }
            if (m.status == form_match::input_ended) {
                ICV_ASSERT(m.count == 0);
                std::memcpy(st->pending_incs, m.chars, m.len * sizeof(uint32_t));
                st->pending_len = m.len;
                in = m.cursor;
                inleft = 0;
                return hex_outcome::input_ended;
            }
            if (k0 == 0) {
                restore_source(st);
                st->error = 0;
                return hex_outcome::no_form;
            }
            size_t d = 1;
            while (d < k0 && match_form(st, st->pending_incs + d, k0 - d, in, inleft).status ==
                                 form_match::mismatch)
                ++d;
            st->error = 0;
            if (!write_pending(st, d, out)) return hex_outcome::no_room;
        }
    }

    static size_t convert(iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                          size_t *outbytesleft) {
        if (st == nullptr) {
            errno = EBADF;
            return static_cast<size_t>(-1);
        }
        if (inbuf == nullptr || *inbuf == nullptr) return reset(st, outbuf, outbytesleft);
        if (inbytesleft == nullptr) {
            errno = EFAULT;
            return static_cast<size_t>(-1);
        }
        const encoding_desc &s = B::src(st);
        const encoding_desc &d = B::dst(st);
        st->non_id_count = 0;
        st->error = 0;
        errno = 0;

        const unsigned char *in = reinterpret_cast<const unsigned char *>(*inbuf);
        size_t inleft = *inbytesleft;
        out_cursor out{nullptr, 0};
        if (outbuf != nullptr && *outbuf != nullptr && outbytesleft != nullptr)
            out = {reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft};

        if (inleft > 0 && out.left > 0) {
            for (;;) {
                // A binding may convert a run of ordinary characters in one
                // go; it stops before anything that needs the steps below.
                // Hex restoration looks at every character, so it has none.
                if constexpr (requires { B::run(st, in, inleft, out); }) {
                    if (!(st->flags & (RESTORE_HEX_NON_ID | RESTORE_HEX_ILLEGAL))) {
                        B::run(st, in, inleft, out);
                        if (inleft == 0 || out.left == 0) break;
                    }
                }
                const unsigned char *cursor = in;
                uint32_t inc = NO_CHAR;
                if (s.save_state) s.save_state(st->from_enc_udata);

                if (st->flags & (RESTORE_HEX_NON_ID | RESTORE_HEX_ILLEGAL)) {
                    hex_outcome h = restore_hex_string(st, in, inleft, out);
                    if (h == hex_outcome::no_room) {
                        st->error = E2BIG;
                        break;
                    }
                    if (h == hex_outcome::input_ended) break;
                    if (h == hex_outcome::restored) {
                        if (inleft == 0 || out.left == 0) break;
                        continue;
                    }
                    cursor = in;
                }

                int n = read(st, cursor, inleft, &inc);
                // A reader that consumes nothing without an error, or rejects
                // bytes without naming them, would make this loop spin.
                ICV_ASSERT(n > 0 || (st->error != 0 && st->error != EILSEQ));
                uint32_t buf[MAX_OUT_INCS];
                size_t buf_len = 0;
                size_t consumed = static_cast<size_t>(n > 0 ? n : 0);

                if (st->error != 0) {
                    if (st->error == EINVAL && st->via_iconvstr) {
                        // The string ends inside a character: what is left
                        // is that character, and it goes as one.
                        consumed = inleft;
                    } else if (st->error != EILSEQ) {
                        break;
                    }
                    if (!illegal(st, cursor, consumed, buf, &buf_len)) break;
                } else if (inc == 0) {
                    if (st->via_iconvstr) {
                        if (!(st->flags & SKIP_NUL)) break; // a NUL ends the string
                    } else {
                        buf[0] = 0;
                        buf_len = sizeof(uint32_t);
                    }
                } else if (inc == NO_CHAR) {
                    goto commit;
                } else {
                    uint32_t ucs4[MAX_UCS4];
                    size_t ucs4_len = 0;
                    if (s.inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) {
                        if (!illegal(st, cursor, consumed, buf, &buf_len)) {
                            st->error = EILSEQ;
                            break;
                        }
                    } else {
                        int r = d.ucs4_to_inc(buf, ucs4, ucs4_len);
                        if (r > 0) {
                            buf_len = static_cast<size_t>(r);
                        } else {
                            st->non_id_count += consumed;
                            non_identical(st, cursor, consumed, ucs4, ucs4_len, buf, &buf_len);
                        }
                    }
                }

                write_unit(st, buf, buf_len / sizeof(uint32_t), out);
                if (st->error == E2BIG) break;
            commit:
                in += consumed;
                inleft -= consumed;
                if (inleft == 0 || out.left == 0) break;
            }
        }

        *inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
        *inbytesleft = inleft;
        if (outbuf != nullptr && *outbuf != nullptr) store(out, outbuf, outbytesleft);

        if (st->error != 0) {
            restore_source(st);
            if (st->error != 0) {
                errno = st->error;
                return static_cast<size_t>(-1);
            }
        }
        if (inleft > 0 && out.left == 0) {
            st->error = E2BIG;
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        return st->non_id_count;
    }
};

} // namespace icv

#endif
