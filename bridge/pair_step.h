/* One conversion run of a descriptor pair, told in the C library's terms.
 *
 * The engine never stops at a character that the target lacks (it writes
 * the target's replacement), while the C library's convention is to stop
 * with "illegal input" there unless transliteration was asked for.  So the
 * run goes through a strict view of the source, under which such a
 * character has no value and is illegal like malformed bytes; what follows
 * an illegal character (skip it, replace it, stop) is decided here from the
 * C library's flags, one character at a time. */
#ifndef BRIDGE_PAIR_STEP_H
#define BRIDGE_PAIR_STEP_H

#include <gconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "bridge/directions.h"
#include "generic_iconv/binding.h"
#include "generic_iconv/engine.h"
#include "generic_iconv/slots.h"
#include "icv_module.h"

namespace bridge {

// The source's mapping, refusing a value that the target has no inc for.
template <const encoding_desc &Src, const encoding_desc &Dst>
int strict_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    int r = Src.inc_to_ucs4(ucs4, ucs4_len, inc);
    if (r <= 0) return r;
    uint32_t probe[icv::MAX_OUT_INCS];
    return Dst.ucs4_to_inc(probe, ucs4, *ucs4_len) > 0 ? r : 0;
}

template <const encoding_desc &Src, const encoding_desc &Dst>
inline constexpr encoding_desc strict_source = [] {
    encoding_desc d = Src;
    d.inc_to_ucs4 = strict_inc_to_ucs4<Src, Dst>;
    return d;
}();

// The strict pair with a bulk run for its plain characters, which leaves
// off at the first character that needs anything else (an error, a value
// the target lacks, too little room); the engine's general step then deals
// with that one.  `Bulk::run` must give exactly what the steps give; a
// pair without one (an empty Bulk) is the general step throughout.
template <const encoding_desc &Src, const encoding_desc &Dst, class Bulk>
struct strict_binding : icv::static_binding<strict_source<Src, Dst>, Dst> {};

template <const encoding_desc &Src, const encoding_desc &Dst, class Bulk>
requires icv::has_bulk_run<Bulk>
struct strict_binding<Src, Dst, Bulk> : icv::static_binding<strict_source<Src, Dst>, Dst> {
    static void run(iconv_state *st, icv::in_cursor &in, icv::out_cursor &out) {
        Bulk::run(st, in, out);
    }
};

// Runs the engine over [in, inend) into [out, outend); returns 0 or the
// error that stopped it, with both pointers at what was done.
template <class Binding>
int run(iconv_state *st, const unsigned char *&in, const unsigned char *inend, unsigned char *&out,
        unsigned char *outend) {
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    char *op = reinterpret_cast<char *>(out);
    size_t il = static_cast<size_t>(inend - in), ol = static_cast<size_t>(outend - out);
    size_t r = icv::engine<Binding>::convert(st, &ip, &il, &op, &ol);
    in = reinterpret_cast<const unsigned char *>(ip);
    out = reinterpret_cast<unsigned char *>(op);
    return r == static_cast<size_t>(-1) ? st->error : 0;
}

// Whether the illegal character at `in` is well formed with a value that
// the target lacks (true), or malformed or unmapped (false); its length in
// `*len` either way.
template <const encoding_desc &Src>
bool lacked_by_target(iconv_state *st, const unsigned char *in, size_t left, size_t *len) {
    uint32_t inc = ICV_NO_CHAR;
    st->error = 0;
    int n = Src.read_char(st, in, left, &inc);
    const bool malformed = st->error != 0;
    st->error = 0;
    *len = static_cast<size_t>(n);
    uint32_t ucs4[icv::MAX_UCS4];
    size_t ucs4_len = 0;
    return !malformed && Src.inc_to_ucs4(ucs4, &ucs4_len, inc) > 0;
}

inline int status_of(int error) {
    switch (error) {
    case 0: return __GCONV_EMPTY_INPUT;
    case E2BIG: return __GCONV_FULL_OUTPUT;
    case EINVAL: return __GCONV_INCOMPLETE_INPUT;
    default: return __GCONV_ILLEGAL_INPUT;
    }
}

// Converts as much of [*inptr, inend) as fits before outend.  Every skipped
// or replaced character is counted in the tally.  `st` is a fresh state
// on the caller's stack, with whatever udata the pair needs.
template <const encoding_desc &Src, const encoding_desc &Dst, class Bulk>
int convert_pair(iconv_state *st, const unsigned char **inptr, const unsigned char *inend,
                 unsigned char **outptr, unsigned char *outend, int flags, tally *t) {
    using strict = strict_binding<Src, Dst, Bulk>;
    using lenient = icv::static_binding<Src, Dst>;
    const unsigned char *in = *inptr;
    unsigned char *out = *outptr;
    int error;
    while ((error = run<strict>(st, in, inend, out, outend)) == EILSEQ) {
        size_t len = 0;
        if (lacked_by_target<Src>(st, in, static_cast<size_t>(inend - in), &len) &&
            (flags & __GCONV_TRANSLIT)) {
            // The engine's own treatment of such a character, for it alone.
            error = run<lenient>(st, in, in + len, out, outend);
            if (error != 0) break;
        } else if (flags & __GCONV_IGNORE_ERRORS) {
            in += len;
            t->skipped = true;
        } else {
            break;
        }
        ++t->irreversible;
    }
    *inptr = in;
    *outptr = out;
    return status_of(error);
}

} // namespace bridge

#endif
