#include "UCS-4.h"

#include <cerrno>
#include <cstring>

#include "../generic_iconv/icv_alloc.h"

extern "C" ICV_EXPORT const encoding_desc ucs4le_desc = ucs4le_desc_static;

namespace {

void store_word(void *udata, uint32_t w) {
    std::memcpy(udata, &w, sizeof w);
}

// This module writes UCS-4LE: little-endian units and never a byte-order
// mark, so the mark counts as already written.
void assign_endianness(void *udata) {
    uint32_t w = ucs4_record_word(udata) & ~(UCS4_ASSIGNED | UCS4_LITTLE_ENDIAN | UCS4_BOM_WRITTEN);
    store_word(udata, w | 0x001 | 0x010 | 0x100);
}

// The order is fixed by the encoding's name; a mark in the input must not
// change it.
void detect_endianness(void * /*udata*/, const unsigned char * /*inbuf*/, size_t /*len*/) {}

void set_endianness(void *udata, const unsigned char *inbuf, size_t len) {
    assign_endianness(udata);
    detect_endianness(udata, inbuf, len);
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
    store_word(*udata,
               ucs4_record_word(*udata) & ~(UCS4_ASSIGNED | UCS4_LITTLE_ENDIAN | UCS4_BOM_WRITTEN));
    return 1;
}

int read_ucs4_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->error = EINVAL;
        return 0;
    }
    void *udata = st->from_enc_udata;
    ICV_ASSERT(udata != NULL);
    uint32_t w = ucs4_record_word(udata);
    if ((w & UCS4_ASSIGNED) == 0) {
        set_endianness(udata, inbuf, inbytesleft);
        w = ucs4_record_word(udata);
    }
    bool little = (w & UCS4_LITTLE_ENDIAN) != 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(inbuf[little ? i : 3 - i]) << (8 * i);
    if (v == 0xFEFF) {
        *inc = 0xFFFFFFFFu; // a mark: consumed, no character
        return 4;
    }
    if (v == 0xFFFE || v == 0xFFFF || v >= 0x80000000u || (v >= 0xD800 && v <= 0xDFFF)) {
        st->error = EILSEQ;
        return 4;
    }
    *inc = v;
    return 4;
}

int output_ucs4_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    void *udata = st->to_enc_udata;
    ICV_ASSERT(udata != NULL);
    uint32_t w = ucs4_record_word(udata);
    if ((w & UCS4_ASSIGNED) == 0) {
        assign_endianness(udata);
        w = ucs4_record_word(udata);
    }
    bool little = (w & UCS4_LITTLE_ENDIAN) != 0;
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
    store_word(udata, w | 0x100);
    ucs4_put_unit(outbuf + 4, inc, little);
    return 8;
}
