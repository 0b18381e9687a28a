/* UCS-4: one 4-byte unit per character; the inc is the code point.  Two
 * encodings, UCS-4LE and UCS-4BE, differ only in the order of the bytes of
 * a unit; neither writes a byte-order mark.  The order lives in a small
 * per-handle record, decided on first use from the encoding. */
#ifndef UCS_4_H
#define UCS_4_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding_common.h"
#include "icv_module.h"
#include "ucs_common.h"

extern "C" {
/* The encodings as a module's source or target names them. */
ICV_MODULE_API extern const encoding_desc ucs4le_desc;
ICV_MODULE_API extern const encoding_desc ucs4be_desc;
}

// The byte-order record: four 4-bit fields in its first 32-bit word, from
// the least significant bit.  A field counts as set when it is not 0; this
// code sets it to the lowest bit of its mask.  The block is 8 bytes; the rest
// is unused.
inline constexpr uint32_t UCS4_ASSIGNED = 0x00F;
inline constexpr uint32_t UCS4_LITTLE_ENDIAN = 0x0F0;
inline constexpr uint32_t UCS4_BOM_WRITTEN = 0xF00;
// One more field, for the reader alone: a byte-order mark is
// dropped only before the first character of a stream; after one, U+FEFF is
// a character like any other.  A reader may be asked for the same unit
// again before it is taken (a bulk run, or the hex forms' match, looks
// first and leaves it to the engine's step), so only a unit that can never
// be read otherwise sets it: reading a mark changes nothing, and marks
// repeated at the very start all go.
inline constexpr uint32_t UCS4_STARTED = 0xF000;
inline constexpr size_t UNICODE_UDATA_SIZE = 8;

// The record's word, as it is stored (in the machine's byte order).
inline uint32_t ucs4_record_word(const void *udata) {
    uint32_t w;
    std::memcpy(&w, udata, sizeof w);
    return w;
}

// Stores one unit in the given byte order, as one 4-byte store.
inline void ucs4_put_unit(unsigned char *out, uint32_t v, bool little) {
    if (little != (std::endian::native == std::endian::little)) v = __builtin_bswap32(v);
    std::memcpy(out, &v, sizeof v);
}

// Whether the writer, given this record, writes each character as one unit
// in the given order with nothing before it: the order is decided, it is
// that one, and no byte-order mark is due.
inline bool ucs4_writes_plain(const void *udata, bool little) {
    const uint32_t w = ucs4_record_word(udata);
    return (w & UCS4_ASSIGNED) && ((w & UCS4_LITTLE_ENDIAN) != 0) == little &&
           (w & UCS4_BOM_WRITTEN);
}

int init_unicode_udata(void **udata);
int read_ucs4_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc);
int output_ucs4_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int read_ucs4be_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     uint32_t *inc);
int output_ucs4be_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

// The descriptor of one byte order, as a constant expression so that a loop
// bound to it at compile time calls the slots directly.
constexpr encoding_desc ucs4_desc(read_char_fn read, output_char_fn output) {
    return ascii_based_desc({
        .init_udata = init_unicode_udata,
        .read_char = read,
        .output_char = output,
        .inc_to_ucs4 = identity_inc_to_ucs4,
        .ucs4_to_inc = identity_ucs4_to_inc,
    });
}
inline constexpr encoding_desc ucs4le_desc_static = ucs4_desc(read_ucs4_char, output_ucs4_char);
inline constexpr encoding_desc ucs4be_desc_static = ucs4_desc(read_ucs4be_char, output_ucs4be_char);

// For a bulk run (see bulk/cp949_run.h): one unit per character, once the record
// says the order is this one and no mark is due.
template <bool Little> struct ucs4_plain_writer {
    static constexpr size_t ascii_unit = 4;
    static constexpr bool ascii_big = !Little;
    static constexpr size_t max_bmp_len = 4;
    static constexpr size_t put_slack = 0;
    static bool ready(const iconv_state *st) { return ucs4_writes_plain(st->to_enc_udata, Little); }
    static size_t put_bmp(unsigned char *out, uint32_t v) {
        ucs4_put_unit(out, v, Little);
        return 4;
    }
};

// For a bulk run towards another encoding (see bulk/to_cp949_run.h): one
// unit per character once the record says the order is this one.  Values
// from U+10000 are 0; the others pass as themselves, including those the
// reader rejects or skips (a byte-order mark, surrogates, 0xFFFE, 0xFFFF),
// which have no code in any target this serves, so the run leaves them to
// the reader's own step.
template <bool Little> struct ucs4_plain_reader {
    static constexpr size_t unit = 4;
    static constexpr bool big = !Little;
    static constexpr size_t lookahead = 4;
    static constexpr size_t max_len = 4;
    static constexpr bool units_as_values = true; // a level with gathers takes blocks of them
    // The order is decided, it is this one, and the stream has started: a
    // mark before the first character is the reader's to drop, and only the
    // reader's step tells when the start is over.
    static bool ready(const iconv_state *st) {
        const uint32_t w = ucs4_record_word(st->from_enc_udata);
        return (w & UCS4_ASSIGNED) && ((w & UCS4_LITTLE_ENDIAN) != 0) == Little &&
               (w & UCS4_STARTED);
    }
    static size_t read_fast(const unsigned char *p, uint32_t *v) {
        uint32_t u;
        std::memcpy(&u, p, sizeof u);
        if (Little != (std::endian::native == std::endian::little)) u = __builtin_bswap32(u);
        *v = u < 0x10000 ? u : 0;
        return u < 0x10000 ? 4 : 0;
    }
};

#endif
