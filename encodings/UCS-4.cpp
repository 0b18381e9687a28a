#include "UCS-4.h"

#include <cerrno>
#include <cstring>

#include "core/icv_alloc.h"

extern "C" const encoding_desc ucs4le_desc = ucs4le_desc_static;
extern "C" const encoding_desc ucs4be_desc = ucs4be_desc_static;

namespace {

constexpr uint32_t ALL_FIELDS =
    UCS4_ASSIGNED | UCS4_LITTLE_ENDIAN | UCS4_BOM_WRITTEN | UCS4_STARTED;

// The value that sets a field: the lowest bit of its mask.
constexpr uint32_t set_field(uint32_t field) {
    return field & (~field + 1);
}
static_assert(set_field(UCS4_LITTLE_ENDIAN) == 0x010);

void store_word(void *udata, uint32_t w) {
    std::memcpy(udata, &w, sizeof w);
}

// The order is fixed by the encoding's name, and no byte-order mark is ever
// written, so the mark counts as written.  A mark in the input does not
// change the order either.
void assign_endianness(void *udata, bool little) {
    uint32_t w = (ucs4_record_word(udata) & ~ALL_FIELDS) | set_field(UCS4_ASSIGNED) |
                 set_field(UCS4_BOM_WRITTEN);
    if (little) w |= set_field(UCS4_LITTLE_ENDIAN);
    store_word(udata, w);
}

// The record of `udata`, its order decided for an encoding of this order.
uint32_t settled_word(void *udata, bool little) {
    ICV_ASSERT(udata != NULL);
    if ((ucs4_record_word(udata) & UCS4_ASSIGNED) == 0) assign_endianness(udata, little);
    return ucs4_record_word(udata);
}

// Whether the unit `v` just read is a mark at the start of the stream; any
// other unit ends the start.
bool start_mark(void *udata, uint32_t v) {
    const uint32_t w = ucs4_record_word(udata);
    if ((w & UCS4_STARTED) != 0) return false;
    if (v == 0xFEFF) return true;
    store_word(udata, w | set_field(UCS4_STARTED));
    return false;
}

template <bool Little>
int read_unit(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->error = EINVAL;
        return 0;
    }
    const bool little = (settled_word(st->from_enc_udata, Little) & UCS4_LITTLE_ENDIAN) != 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(inbuf[little ? i : 3 - i]) << (8 * i);
    if (start_mark(st->from_enc_udata, v)) {
        *inc = ICV_NO_CHAR; // a mark: consumed, no character
        return 4;
    }
    if (v == 0xFFFE || v == 0xFFFF || v >= 0x80000000u || (v >= 0xD800 && v <= 0xDFFF)) {
        st->error = EILSEQ;
        return 4;
    }
    *inc = v;
    return 4;
}

template <bool Little>
int write_unit(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    void *udata = st->to_enc_udata;
    const uint32_t w = settled_word(udata, Little);
    const bool little = (w & UCS4_LITTLE_ENDIAN) != 0;
    if ((w & UCS4_BOM_WRITTEN) != 0) {
        if (outbytesleft < 4) {
            st->error = E2BIG;
            return 0;
        }
        ucs4_put_unit(outbuf, inc, little);
        return 4;
    }
    if (outbytesleft < 8) {
        st->error = E2BIG;
        return 0;
    }
    ucs4_put_unit(outbuf, 0xFEFF, little);
    store_word(udata, w | set_field(UCS4_BOM_WRITTEN));
    ucs4_put_unit(outbuf + 4, inc, little);
    return 8;
}

} // namespace

int init_unicode_udata(void **udata) {
    if (*udata == nullptr) {
        void *block = icv_malloc(UNICODE_UDATA_SIZE);
        if (block == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        std::memset(block, 0, UNICODE_UDATA_SIZE);
        *udata = block;
    }
    store_word(*udata, ucs4_record_word(*udata) & ~ALL_FIELDS);
    return 1;
}

int read_ucs4_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc) {
    return read_unit<true>(st, inbuf, inbytesleft, inc);
}

int output_ucs4_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    return write_unit<true>(st, inc, outbuf, outbytesleft);
}

int read_ucs4be_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     uint32_t *inc) {
    return read_unit<false>(st, inbuf, inbytesleft, inc);
}

int output_ucs4be_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    return write_unit<false>(st, inc, outbuf, outbytesleft);
}
