/* Turning hex forms in the input back into the bytes they stand for.
 *
 * Before each character, when a restoration bit is set, the engine looks
 * ahead for a form: the source's prefix for that bit (its illegal_prefix or
 * non_id_prefix, as many characters as the descriptor says) and two
 * hexadecimal digits.  A complete form becomes one byte in the output,
 * unchanged by the target.  Characters of a possible form that the input
 * ends inside are consumed and held in the state, so that a form split
 * across calls is still found.  So is a form whose call ends inside one of
 * its characters: that character is left for the next call, which reads it
 * whole.
 */
#ifndef ICV_HEX_RESTORE_H
#define ICV_HEX_RESTORE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/hex_form.h"
#include "slots.h"

namespace icv {

// cut_short: as input_ended, but the input ends inside a character, whose
// bytes stay unconsumed; the call then fails with EINVAL, as for any
// cut-short character.
enum class hex_outcome { restored, input_ended, cut_short, no_form, no_room };

inline bool restoring_hex(const iconv_state *st) {
    return (st->flags & (RESTORE_HEX_NON_ID | RESTORE_HEX_ILLEGAL)) != 0;
}

template <class B> struct hex_restore {
    using slot = slots<B>;

    // Looks for a form at the input; see hex_outcome for what it leaves.
    static hex_outcome restore(iconv_state *st, in_cursor &in, out_cursor &out) {
        for (;;) {
            const size_t k0 = st->pending_len;
            const form_match m = look(st, st->pending_incs, k0, in);
            if (m.status == form_match::complete) return put_byte(st, m, in, out);
            if (m.status == form_match::input_ended || m.status == form_match::cut_short) {
                hold(st, m, in);
                return m.status == form_match::input_ended ? hex_outcome::input_ended
                                                           : hex_outcome::cut_short;
            }
            if (k0 == 0) {
                st->error = 0;
                return hex_outcome::no_form;
            }
            // Only the held characters from which no form can start are
            // written as text; the search goes on from the next one, so the
            // output never depends on where the input was split.
            size_t d = 1;
            while (d < k0 && probe(st, st->pending_incs + d, k0 - d, in) == form_match::mismatch)
                ++d;
            st->error = 0;
            if (!write_pending(st, d, out)) return hex_outcome::no_room;
        }
    }

    // Writes the first `count` held characters as ordinary text, as one
    // unit.  Fails (false) only for lack of room, and then keeps them all.
    static bool write_pending(iconv_state *st, size_t count, out_cursor &out) {
        uint32_t incs[MAX_OUT_INCS];
        const size_t n = slot::incs_to_incs(st, st->pending_incs, count, incs);
        slot::write_unit(st, incs, n, out);
        if (st->error == E2BIG) return false;
        st->pending_len -= count;
        std::memmove(st->pending_incs, st->pending_incs + count,
                     st->pending_len * sizeof(uint32_t));
        return true;
    }

  private:
    // How far a form matches: held characters first, then the input.
    struct form_match {
        enum { mismatch, complete, input_ended, cut_short } status;
        size_t len; // characters matched
        uint32_t chars[HEX_FORM_MAX_CHARS];
        in_cursor rest; // the input after the matched characters
    };

    // The prefix that a form beginning with `c` must have, or null.  Which
    // one applies is decided by the first character alone.
    static const uint32_t *prefix_for(const iconv_state *st, uint32_t c, size_t *chars) {
        const encoding_desc &s = B::src(st);
        const uint32_t *prefix = nullptr;
        size_t bytes = 0;
        if ((st->flags & RESTORE_HEX_ILLEGAL) && c == s.illegal_prefix[0]) {
            prefix = s.illegal_prefix;
            bytes = s.illegal_prefix_len;
        } else if ((st->flags & RESTORE_HEX_NON_ID) && c == s.non_id_prefix[0]) {
            prefix = s.non_id_prefix;
            bytes = s.non_id_prefix_len;
        }
        *chars = bytes / sizeof(uint32_t);
        // The held characters must fit the state's room for them.
        ICV_ASSERT(prefix == nullptr || (*chars >= 1 && *chars <= HEX_PREFIX_CHARS));
        return prefix;
    }

    // A match that, when it fails, puts the source's state back to where the
    // step began, for whatever reads the input next: another attempt or the
    // normal path.  A form found, or held, leaves the state after it.
    static form_match look(iconv_state *st, const uint32_t *held, size_t nheld, in_cursor in) {
        form_match m = match(st, held, nheld, in);
        if (m.status == form_match::mismatch) slot::restore_source(st);
        return m;
    }

    // Whether a form could start here, for deciding alone: the state goes
    // back to the step's start, since the attempt that takes it reads again.
    static auto probe(iconv_state *st, const uint32_t *held, size_t nheld, in_cursor in) {
        const auto status = match(st, held, nheld, in).status;
        slot::restore_source(st);
        return status;
    }

    // Matches without consuming anything.  The prefix is case-sensitive, the
    // digits are not.  A reader error ends the match: the character is then
    // read again by the normal path, which deals with it.  A character cut
    // short by the end of the call is no answer yet: it may still continue
    // the form once the rest of it comes.  In string mode the input ends
    // there for good, and the character is illegal input, not part of a form.
    static form_match match(iconv_state *st, const uint32_t *held, size_t nheld, in_cursor in) {
        form_match m{form_match::mismatch, 0, {}, in};
        const uint32_t *prefix = nullptr;
        size_t prefix_chars = 0;
        for (;;) {
            uint32_t c = ICV_NO_CHAR;
            int r = 0;
            if (m.len < nheld) {
                c = held[m.len];
            } else if (m.rest.left == 0) {
                m.status = form_match::input_ended;
                return m;
            } else {
                r = slot::read(st, m.rest.ptr, m.rest.left, &c);
                if (st->error != 0 || r <= 0) {
                    if (st->error == EINVAL && !st->via_iconvstr) m.status = form_match::cut_short;
                    st->error = 0;
                    return m;
                }
            }
            if (m.len == 0 && (prefix = prefix_for(st, c, &prefix_chars)) == nullptr) return m;
            if (m.len < prefix_chars ? c != prefix[m.len] : B::src(st).hex_to_int(c) == -1)
                return m;
            m.chars[m.len++] = c;
            m.rest.advance(static_cast<size_t>(r));
            if (m.len == prefix_chars + HEX_DIGIT_CHARS) {
                m.status = form_match::complete;
                return m;
            }
        }
    }

    // The byte of a complete form, from its two digits.
    static hex_outcome put_byte(iconv_state *st, const form_match &m, in_cursor &in,
                                out_cursor &out) {
        // Held characters written just before may have used the room.
        if (out.left == 0) return hex_outcome::no_room;
        *out.ptr++ = form_byte(st, m.chars[m.len - 2], m.chars[m.len - 1]);
        --out.left;
        in = m.rest;
        st->pending_len = 0;
        return hex_outcome::restored;
    }

    static unsigned char form_byte(iconv_state *st, uint32_t hi, uint32_t lo) {
        const encoding_desc &s = B::src(st);
        const int i0 = s.hex_to_int(hi), i1 = s.hex_to_int(lo);
        ICV_ASSERT(i0 != -1 && i1 != -1);
        return static_cast<unsigned char>(i0 * 16 + i1);
    }

    // The input ended inside a possible form: its characters are consumed,
    // the bytes of a cut-short one after them are not.
    static void hold(iconv_state *st, const form_match &m, in_cursor &in) {
        ICV_ASSERT(m.rest.left == 0 || m.status == form_match::cut_short);
        if (m.status == form_match::cut_short) settle_source(st, in, m.rest);
        std::memcpy(st->pending_incs, m.chars, m.len * sizeof(uint32_t));
        st->pending_len = m.len;
        in = m.rest;
    }

    // Reading the cut-short character may have moved the source's state, and
    // the failing call puts it back to where the step began; but the call
    // ends after the held characters, so that is where the state must be
    // saved: read them again from the step's start, and save it there.
    static void settle_source(iconv_state *st, in_cursor from, const in_cursor &to) {
        if (B::src(st).restore_state == nullptr) return;
        slot::restore_source(st);
        while (from.ptr != to.ptr) {
            uint32_t c = ICV_NO_CHAR;
            const int r = slot::read(st, from.ptr, from.left, &c);
            ICV_ASSERT(r > 0 && st->error == 0);
            from.advance(static_cast<size_t>(r));
        }
        slot::save_source(st);
    }
};

} // namespace icv

#endif
