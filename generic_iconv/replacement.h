/* What takes the place of a character that cannot be converted as it is:
 * illegal input (bytes the source rejects, a code without a UCS-4 value, a
 * string cut short) and non-identical characters (a UCS-4 value the target
 * lacks).  The behaviour word decides, bit by bit in a fixed order; the
 * result is the character's list of target incs, possibly empty. */
#ifndef ICV_REPLACEMENT_H
#define ICV_REPLACEMENT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/hex_form.h"
#include "slots.h"

namespace icv {

// The transliteration library's result area.
inline constexpr size_t TRANSLIT_AREA_BYTES = 32;
static_assert(TRANSLIT_AREA_BYTES / INC_BYTES <= MAX_OUT_INCS);

template <class B> struct replacement {
    // Illegal input: fills `buf` and returns true when a behaviour bit covers
    // it; false stops the conversion.
    static bool illegal(iconv_state *st, const unsigned char *bytes, size_t n, uint32_t *buf,
                        size_t *buf_len) {
        const int flags = st->flags;
        if (flags & DISCARD_ILLEGAL)
            *buf_len = 0;
        else if (flags & REPLACE_ILLEGAL)
            *buf_len = mapped_replacement(st, buf);
        else if (flags & HEX_ILLEGAL)
            *buf_len = replace_with_hex_string(st, HEX_ILLEGAL_PREFIX, bytes, n, buf);
        else
            return false;
        st->error = 0;
        return true;
    }

    // A character the target cannot represent; never stops the conversion.
    static void non_identical(iconv_state *st, const unsigned char *bytes, size_t n,
                              const uint32_t *ucs4, size_t ucs4_len, uint32_t *buf,
                              size_t *buf_len) {
        const int flags = st->flags;
        if (flags & DISCARD_NON_ID)
            *buf_len = 0;
        else if (flags & HEX_NON_ID)
            *buf_len = replace_with_hex_string(st, HEX_NON_ID_PREFIX, bytes, n, buf);
        else if (!((flags & TRANSLITERATE) && st->translit_fn != nullptr && ucs4_len > 0 &&
                   transliterate(st, ucs4, ucs4_len, buf, buf_len)))
            *buf_len = copied_replacement(st, buf);
    }

    // The hex form of `n` bytes: per byte the prefix and two upper-case
    // digits, each character mapped to exactly one target inc.
    static size_t replace_with_hex_string(iconv_state *st, const uint32_t *prefix,
                                          const unsigned char *bytes, size_t n, uint32_t *buf) {
        ICV_ASSERT(n * (HEX_PREFIX_CHARS + HEX_DIGIT_CHARS) <= MAX_OUT_INCS);
        uint32_t tmpl[HEX_PREFIX_CHARS];
        for (size_t i = 0; i < HEX_PREFIX_CHARS; ++i)
            tmpl[i] = one_inc(st, prefix[i]);
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            for (uint32_t t : tmpl)
                buf[k++] = t;
            buf[k++] = one_inc(st, static_cast<unsigned char>(HEX_DIGITS[bytes[i] >> 4]));
            buf[k++] = one_inc(st, static_cast<unsigned char>(HEX_DIGITS[bytes[i] & 0x0F]));
        }
        return k * INC_BYTES;
    }

  private:
    // A character of the hex form as the target's inc; the form is unusable
    // with a target that does not give exactly one inc for it.
    static uint32_t one_inc(iconv_state *st, uint32_t ucs4) {
        uint32_t inc;
        const int len = B::dst(st).ucs4_to_inc(&inc, &ucs4, sizeof(uint32_t));
        ICV_ASSERT(len == sizeof(unsigned));
        return inc;
    }

    // The target's replacement characters read as UCS-4 values.  Should the
    // target lack one of its own, the unit itself stands in rather than
    // whatever the slot held.
    static size_t mapped_replacement(iconv_state *st, uint32_t *buf) {
        const encoding_desc &d = B::dst(st);
        const size_t units = d.non_id_chars_len / INC_BYTES;
        ICV_ASSERT(units <= MAX_OUT_INCS);
        for (size_t k = 0; k < units; ++k) {
            buf[k] = d.non_id_chars[k];
            d.ucs4_to_inc(&buf[k], &d.non_id_chars[k], sizeof(uint32_t));
        }
        return units * INC_BYTES;
    }

    // The target's replacement characters taken as target incs.
    static size_t copied_replacement(iconv_state *st, uint32_t *buf) {
        const encoding_desc &d = B::dst(st);
        const size_t len = d.non_id_chars_len & ~(INC_BYTES - 1);
        ICV_ASSERT(len <= MAX_OUT_INCS * INC_BYTES);
        std::memcpy(buf, d.non_id_chars, len);
        return len;
    }

    // The library's answer, mapped value by value into the target; false
    // when there is none or any value has no inc.  The library is outside
    // code: a length beyond its area or not a whole number of values is
    // treated as no answer, so nothing outside the area is ever read.
    static bool transliterate(iconv_state *st, const uint32_t *ucs4, size_t ucs4_len, uint32_t *buf,
                              size_t *buf_len) {
        const encoding_desc &d = B::dst(st);
        uint32_t area[TRANSLIT_AREA_BYTES / INC_BYTES] = {};
        size_t len = SIZE_MAX; // a library that forgets to set it gives no answer
        if (st->translit_fn(area, &len, ucs4, ucs4_len) == 0) return false;
        if (len > TRANSLIT_AREA_BYTES || len % INC_BYTES != 0) return false;
        size_t used = 0;
        while (used < len) {
            const int r =
                d.ucs4_to_inc(buf + used / INC_BYTES, area + used / INC_BYTES, len - used);
            const size_t step = static_cast<size_t>(r) & ~(INC_BYTES - 1);
            if (r <= 0 || step == 0 || step > len - used) return false;
            used += step;
        }
        *buf_len = used;
        return true;
    }
};

} // namespace icv

#endif
