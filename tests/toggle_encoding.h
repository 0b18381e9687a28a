// A small stateful encoding for the tests, filling every descriptor slot, so
// that each path of the engine that uses a slot can be driven.
//
// Text is bytes 0x00-0x7F in one of two sets.  In set 0 a byte b is U+00bb;
// in set 1 it is U+0400+b (U+047F has no code: byte 0x7F there is
// unmapped).  The byte 0x0E switches set and belongs to the character after
// it, so "0E b" is one two-byte character; 0x0F returns to set 0 and is
// consumed without a character.  Bytes from 0x80 up are illegal.  The inc is
// (set << 8) | b.  The reader flips the set as soon as it sees 0x0E, even when
// the character then turns out cut short or illegal: only the engine's
// restore hook puts it back.  The writer emits 0x0E before a character of the
// other set, and its reset writes 0x0F when it ends in set 1.
//
// The wide slots read and write the incs as 2-byte little-endian units.  The
// illegal prefix is three characters ("IL-"), to show that restoration goes
// by the descriptor's length.
#ifndef ICV_TEST_TOGGLE_ENCODING_H
#define ICV_TEST_TOGGLE_ENCODING_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "encodings/encoding_common.h"
#include "icv_module.h"

namespace toggle {

inline constexpr unsigned char SWITCH = 0x0E;
inline constexpr unsigned char BACK = 0x0F;

// The set in force, and the one saved by the last save_state.
struct record {
    unsigned set;
    unsigned saved;
};

inline record &rec(void *udata) {
    return *static_cast<record *>(udata);
}

inline int init(void **udata) {
    if (*udata == nullptr && (*udata = std::malloc(sizeof(record))) == nullptr) return -1;
    rec(*udata) = {0, 0};
    return 1;
}
inline void save(void *udata) {
    rec(udata).saved = rec(udata).set;
}
inline void restore(void *udata) {
    rec(udata).set = rec(udata).saved;
}

inline int read(iconv_state *st, const unsigned char *in, size_t left, uint32_t *inc) {
    record &r = rec(st->from_enc_udata);
    size_t n = 1;
    if (in[0] == BACK) {
        r.set = 0;
        *inc = ICV_NO_CHAR;
        return 1;
    }
    if (in[0] == SWITCH) {
        r.set ^= 1;
        if (left < 2) {
            st->error = EINVAL;
            return 0;
        }
        n = 2;
    }
    const unsigned char b = in[n - 1];
    if (b >= 0x80 || (n == 2 && (b == SWITCH || b == BACK))) {
        st->error = EILSEQ;
        return static_cast<int>(n);
    }
    *inc = (r.set << 8) | b;
    return static_cast<int>(n);
}

inline int write(iconv_state *st, uint32_t inc, unsigned char *out, size_t left) {
    record &r = rec(st->to_enc_udata);
    const unsigned set = inc >> 8;
    const size_t n = set == r.set ? 1 : 2;
    if (left < n) {
        st->error = E2BIG;
        return 0;
    }
    if (n == 2) *out++ = SWITCH;
    *out = static_cast<unsigned char>(inc);
    r.set = set;
    return static_cast<int>(n);
}

inline int reset(iconv_state *st, unsigned char *out, size_t left) {
    record &r = rec(st->to_enc_udata);
    if (r.set == 0) return 0;
    if (left < 1) {
        st->error = E2BIG;
        return 0;
    }
    *out = BACK;
    r.set = 0;
    return 1;
}

inline int read_wide(iconv_state *st, const unsigned char *in, size_t left, uint32_t *inc) {
    if (left < 2) {
        st->error = EINVAL;
        return 0;
    }
    *inc = in[0] | static_cast<uint32_t>(in[1]) << 8;
    return 2;
}

inline int write_wide(iconv_state *st, uint32_t inc, unsigned char *out, size_t left) {
    if (left < 2) {
        st->error = E2BIG;
        return 0;
    }
    out[0] = static_cast<unsigned char>(inc);
    out[1] = static_cast<unsigned char>(inc >> 8);
    return 2;
}

inline int to_ucs4(uint32_t *ucs4, size_t *len, uint32_t inc) {
    const uint32_t b = inc & 0xFF;
    if (inc >> 8 == 0) {
        *ucs4 = b;
    } else {
        if (b == 0x7F) return 0;
        *ucs4 = 0x400 + b;
    }
    *len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

// Set 1 is written only for printable bytes, so that a switch is never
// followed by a control byte.
inline int from_ucs4(uint32_t *inc, const uint32_t *ucs4, size_t) {
    const uint32_t v = *ucs4;
    if (v < 0x80)
        *inc = v;
    else if (v >= 0x420 && v < 0x47F)
        *inc = 0x100 | (v - 0x400);
    else
        return 0;
    return sizeof(uint32_t);
}

inline constexpr uint32_t ILLEGAL_PREFIX[] = {'I', 'L', '-'};

inline constexpr encoding_desc desc = {
    ASCII_QUESTION_MARK,
    sizeof ASCII_QUESTION_MARK,
    ASCII_NON_ID_PREFIX,
    sizeof ASCII_NON_ID_PREFIX,
    ILLEGAL_PREFIX,
    sizeof ILLEGAL_PREFIX,
    ascii_hex_to_int,
    init,
    save,
    restore,
    read,
    read_wide,
    write,
    write_wide,
    reset,
    to_ucs4,
    from_ucs4,
};

} // namespace toggle

#endif
