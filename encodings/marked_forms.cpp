#include "marked_forms.h"

#include <cerrno>
#include <cstring>

#include "core/icv_alloc.h"

extern "C" const encoding_desc utf16_desc = utf16_desc_static;
extern "C" const encoding_desc utf32_desc = utf32_desc_static;

namespace {

// The order the first unit of a stream chooses: that of a mark, when the
// unit is one, else the machine's.
struct start {
    bool mark;
    bool big;
};

start utf16_start(const unsigned char *p) {
    if (p[0] == 0xFF && p[1] == 0xFE) return {true, false};
    if (p[0] == 0xFE && p[1] == 0xFF) return {true, true};
    return {false, MARKED_NATIVE_BIG};
}

start utf32_start(const unsigned char *p) {
    static constexpr unsigned char le[] = {0xFF, 0xFE, 0, 0}, be[] = {0, 0, 0xFE, 0xFF};
    if (std::memcmp(p, le, 4) == 0) return {true, false};
    if (std::memcmp(p, be, 4) == 0) return {true, true};
    return {false, MARKED_NATIVE_BIG};
}

// The reader's order, settled by the stream's first unit (which must be all
// there); true when that unit is a mark to consume now.
bool settle(iconv_state *st, start (*at_start)(const unsigned char *), const unsigned char *p,
            bool &big) {
    const uint32_t w = mark_word(st->from_enc_udata);
    if ((w & MARK_BEGUN) != 0) {
        big = (w & MARK_BIG) != 0;
        return false;
    }
    const start s = at_start(p);
    set_mark_word(st->from_enc_udata, MARK_BEGUN | (s.big ? MARK_BIG : 0));
    // A first unit that is no mark settles the order for good, also in the
    // copy a stop restores: read again it would settle the same, and when
    // it is illegal and a caller skips it, the unit after it is the second
    // of the stream, never a mark.  A mark is read again as a mark.
    if (!s.mark) save_mark_record(st->from_enc_udata);
    big = s.big;
    return s.mark;
}

uint32_t utf32_unit(const unsigned char *p, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(p[big ? 3 - i : i]) << (8 * i);
    return v;
}

// Writes the mark before the stream's first character: `n` bytes of
// character, all or nothing.
template <class Put>
int output_after_mark(iconv_state *st, size_t mark_len, size_t n, unsigned char *outbuf,
                      size_t outbytesleft, Put put) {
    const bool marked = (mark_word(st->to_enc_udata) & MARK_BEGUN) == 0;
    const size_t need = n + (marked ? mark_len : 0);
    if (outbytesleft < need) {
        st->error = E2BIG;
        return 0;
    }
    if (marked) {
        put(outbuf, 0xFEFF);
        set_mark_word(st->to_enc_udata, mark_word(st->to_enc_udata) | MARK_BEGUN);
    }
    return static_cast<int>(need);
}

} // namespace

int init_mark_record(void **udata) {
    if (*udata == nullptr) {
        void *block = icv_malloc(MARK_RECORD_SIZE);
        if (block == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        *udata = block;
    }
    std::memset(*udata, 0, MARK_RECORD_SIZE);
    return 1;
}

void save_mark_record(void *udata) {
    auto *b = static_cast<unsigned char *>(udata);
    std::memcpy(b + sizeof(uint32_t), b, sizeof(uint32_t));
}

void restore_mark_record(void *udata) {
    auto *b = static_cast<unsigned char *>(udata);
    std::memcpy(b, b + sizeof(uint32_t), sizeof(uint32_t));
}

int read_utf16_marked(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < UTF16_UNIT) {
        st->error = EINVAL;
        return 0;
    }
    bool big = false;
    if (settle(st, utf16_start, inbuf, big)) {
        *inc = ICV_NO_CHAR;
        return UTF16_UNIT;
    }
    return big ? read_utf16be_char(st, inbuf, inbytesleft, inc)
               : read_utf16le_char(st, inbuf, inbytesleft, inc);
}

int output_utf16_marked(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    ICV_ASSERT(is_unicode_scalar(inc));
    const size_t n = utf16_len(inc);
    const int r =
        output_after_mark(st, UTF16_UNIT, n, outbuf, outbytesleft,
                          [](unsigned char *p, uint32_t v) { utf16_put(p, v, MARKED_NATIVE_BIG); });
    if (r > 0) utf16_put(outbuf + (static_cast<size_t>(r) - n), inc, MARKED_NATIVE_BIG);
    return r;
}

// Every scalar value is a character, U+FFFE and U+FFFF included (as the C
// library and Python read UTF-32); UCS-4's larger values are not.
int read_utf32_marked(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->error = EINVAL;
        return 0;
    }
    bool big = false;
    if (settle(st, utf32_start, inbuf, big)) {
        *inc = ICV_NO_CHAR;
        return 4;
    }
    const uint32_t v = utf32_unit(inbuf, big);
    if (!is_unicode_scalar(v)) {
        st->error = EILSEQ;
        return 4;
    }
    *inc = v;
    return 4;
}

int output_utf32_marked(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft) {
    ICV_ASSERT(is_unicode_scalar(inc));
    const int r =
        output_after_mark(st, 4, 4, outbuf, outbytesleft, [](unsigned char *p, uint32_t v) {
            ucs4_put_unit(p, v, !MARKED_NATIVE_BIG);
        });
    if (r > 0) ucs4_put_unit(outbuf + (static_cast<size_t>(r) - 4), inc, !MARKED_NATIVE_BIG);
    return r;
}
