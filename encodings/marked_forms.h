/* UTF-16 and UTF-32 as the names without an order mean them: the byte
 * order is told by a byte-order mark at the start.  Read, a mark (FF FE or
 * FE FF, FF FE 00 00 or 00 00 FE FF) as the first unit of the stream sets
 * the order and is no character; without one the order is the machine's.
 * Any later U+FEFF, a second mark included, is a character.  Written, the
 * first character of the stream goes after a mark, and everything in the
 * machine's order.  The stream starts again at a reset.
 *
 * What a handle has seen lives in a small per-handle record (mark_record
 * below), which the engine saves before each character and restores when a
 * character is not taken, so a mark read ahead (by the hex forms' match, or
 * by a call that stops at the next character) is read again as a mark. */
#ifndef MARKED_FORMS_H
#define MARKED_FORMS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "UCS-4.h"
#include "UTF-16.h"
#include "encoding_common.h"
#include "icv_module.h"
#include "ucs_common.h"
#include "unicode_scalar.h"

extern "C" {
/* The encodings as a module's source or target names them. */
ICV_MODULE_API extern const encoding_desc utf16_desc;
ICV_MODULE_API extern const encoding_desc utf32_desc;
}

inline constexpr bool MARKED_NATIVE_BIG = std::endian::native == std::endian::big;

// The record: two 32-bit words, the state and the copy the engine saved.
// BEGUN: for a reader, the first unit has been read (a mark or not), so the
// order is settled; for a writer, the mark has been written.  BIG: the
// reader's order.  Both 0 at open and after a reset.
inline constexpr uint32_t MARK_BEGUN = 0x1;
inline constexpr uint32_t MARK_BIG = 0x2;
inline constexpr size_t MARK_RECORD_SIZE = 2 * sizeof(uint32_t);

inline uint32_t mark_word(const void *udata) {
    uint32_t w;
    std::memcpy(&w, udata, sizeof w);
    return w;
}

inline void set_mark_word(void *udata, uint32_t w) {
    std::memcpy(udata, &w, sizeof w);
}

int init_mark_record(void **udata);
void save_mark_record(void *udata);
void restore_mark_record(void *udata);

int read_utf16_marked(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int output_utf16_marked(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);
int read_utf32_marked(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int output_utf32_marked(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

constexpr encoding_desc marked_desc_with(read_char_fn reader, output_char_fn writer) {
    return ascii_based_desc({
        .init_udata = init_mark_record,
        .read_char = reader,
        .output_char = writer,
        .inc_to_ucs4 = identity_inc_to_ucs4,
        .ucs4_to_inc = unicode_scalar_to_inc,
        .save_state = save_mark_record,
        .restore_state = restore_mark_record,
    });
}

inline constexpr encoding_desc utf16_desc_static =
    marked_desc_with(read_utf16_marked, output_utf16_marked);
inline constexpr encoding_desc utf32_desc_static =
    marked_desc_with(read_utf32_marked, output_utf32_marked);

// For a bulk run: once the mark is written, the plain writer of the
// machine's order.
template <class Plain> struct marked_plain_writer : Plain {
    static bool ready(const iconv_state *st) {
        return (mark_word(st->to_enc_udata) & MARK_BEGUN) != 0;
    }
};

// For a bulk run towards a code page: once the first unit is read and the
// order it chose is the plain reader's.  (A stream in the other order is
// left to the reader's steps.)
template <class Plain> struct marked_plain_reader : Plain {
    static bool ready(const iconv_state *st) {
        const uint32_t w = mark_word(st->from_enc_udata);
        return (w & MARK_BEGUN) != 0 && ((w & MARK_BIG) != 0) == Plain::big;
    }
};

// The same plain reader in the other order.
template <class Plain> struct swapped_order;
template <bool Big> struct swapped_order<utf16_plain_reader<Big>> {
    using type = utf16_plain_reader<!Big>;
};
template <bool Little> struct swapped_order<ucs4_plain_reader<Little>> {
    using type = ucs4_plain_reader<!Little>;
};

using utf16_marked_writer = marked_plain_writer<utf16_plain_writer<MARKED_NATIVE_BIG>>;
using utf16_marked_reader = marked_plain_reader<utf16_plain_reader<MARKED_NATIVE_BIG>>;
using utf32_marked_writer = marked_plain_writer<ucs4_plain_writer<!MARKED_NATIVE_BIG>>;
using utf32_marked_reader = marked_plain_reader<ucs4_plain_reader<!MARKED_NATIVE_BIG>>;

#endif
