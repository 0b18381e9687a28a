/* UTF-8: one to four bytes per scalar value, no byte-order mark either way.
 * The reader accepts only well-formed sequences; the inc is the scalar
 * value. */
#ifndef UTF_8_H
#define UTF_8_H

#include <cstddef>
#include <cstdint>

#include "encoding_common.h"
#include "icv_module.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
/* The encoding as a module's source or target names it. */
ICV_MODULE_API extern const encoding_desc utf8_desc;
}

// Every byte after the first of a form is a continuation byte: 10xxxxxx.
inline constexpr unsigned UTF8_CONT_LO = 0x80, UTF8_CONT_HI = 0xBF;

// The length of a scalar value's form.
constexpr size_t utf8_len(uint32_t v) {
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

// Stores the form of a scalar value, utf8_len(v) bytes.
inline void utf8_put(unsigned char *out, uint32_t v) {
    const size_t n = utf8_len(v);
    if (n == 1) {
        out[0] = static_cast<unsigned char>(v);
        return;
    }
    for (size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(UTF8_CONT_LO | (v & 0x3Fu));
        v >>= 6;
    }
    // The first byte carries as many leading one bits as the form has bytes.
    out[0] = static_cast<unsigned char>(((0xFF00u >> n) & 0xFFu) | v);
}

int read_utf8_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_utf8_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

// The descriptor as a constant expression, so that a loop bound to it at
// compile time calls the slots directly; utf8_desc is a copy of it.
inline constexpr encoding_desc utf8_desc_static = ascii_based_desc({
    .init_udata = nullptr, // stateless, and a mark in the input is a character
    .read_char = read_utf8_char,
    .output_char = output_utf8_char,
    .inc_to_ucs4 = identity_inc_to_ucs4,
    .ucs4_to_inc = unicode_scalar_to_inc,
});

// For a bulk run (see bulk/cp949_run.h): every scalar value is written as its
// form, with no state.
struct utf8_plain_writer {
    static constexpr size_t ascii_unit = 1;
    static constexpr bool ascii_big = false;
    static constexpr size_t max_bmp_len = 3;
    static constexpr size_t put_slack = 0;
    static bool ready(const iconv_state *) { return true; }
    static size_t put_bmp(unsigned char *out, uint32_t v) {
        utf8_put(out, v);
        return utf8_len(v);
    }
};

#endif
