/* The two records that the engine and the encodings share: the per-handle
 * conversion state and the constant encoding descriptor.  Usable from C and
 * C++, so that tests and other modules can pair any two descriptors. */
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>
#include <stdint.h>

#include "icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ICV_EXPORT __attribute__((visibility("default")))
#else
#define ICV_EXPORT
#endif

/* The transliteration library's entry: fills `out` (32 bytes) and `*out_len`
 * (bytes) from `in_len` bytes of UCS-4 values at `in`; nonzero on success. */
typedef int (*translit_fn_t)(uint32_t *out, size_t *out_len, const uint32_t *in, size_t in_len);

typedef struct encoding_desc encoding_desc;

struct iconv_state {
    int error; /* why the current (or last) call stopped: 0, E2BIG, EINVAL, EILSEQ */
    int flags; /* the behaviour word */
    size_t non_id_count;
    int from_wchar;
    int to_wchar;
    int ctl_value;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_fn_t translit_fn;
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;
    int via_iconvstr; /* string mode: opened by _icv_iconvstr */
    uint32_t pending_incs[6];
    size_t pending_len;
};

/* Slot signatures.  An inc is an encoding's internal code of one character. */
typedef int (*hex_to_int_fn)(uint32_t inc);
typedef int (*init_udata_fn)(void **udata);
typedef void (*udata_hook_fn)(void *udata);
typedef int (*read_char_fn)(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                            uint32_t *inc);
typedef int (*output_char_fn)(iconv_state *st, uint32_t inc, unsigned char *outbuf,
                              size_t outbytesleft);
typedef int (*output_reset_fn)(iconv_state *st, unsigned char *outbuf, size_t outbytesleft);
typedef int (*inc_to_ucs4_fn)(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
typedef int (*ucs4_to_inc_fn)(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);

struct encoding_desc {
    const uint32_t *non_id_chars;
    size_t non_id_chars_len;
    const uint32_t *non_id_prefix;
    size_t non_id_prefix_len;
    const uint32_t *illegal_prefix;
    size_t illegal_prefix_len;
    hex_to_int_fn hex_to_int;
    init_udata_fn init_udata;    /* optional */
    udata_hook_fn save_state;    /* optional */
    udata_hook_fn restore_state; /* optional */
    read_char_fn read_char;
    read_char_fn read_wchar; /* optional */
    output_char_fn output_char;
    output_char_fn output_wchar;  /* optional */
    output_reset_fn output_reset; /* optional */
    inc_to_ucs4_fn inc_to_ucs4;
    ucs4_to_inc_fn ucs4_to_inc;
};

/* Engine entry points. */
ICV_EXPORT size_t _generic_iconv(iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft);
ICV_EXPORT int _generic_iconv_open(iconv_state *st);
ICV_EXPORT void _generic_iconv_close(iconv_state *st);

/* The module's descriptors. */
ICV_EXPORT extern const encoding_desc cp949_desc;
ICV_EXPORT extern const encoding_desc ucs4le_desc;

#ifdef __cplusplus
}

#include <type_traits>

static_assert(std::is_standard_layout_v<iconv_state> && std::is_trivial_v<iconv_state>);
static_assert(std::is_standard_layout_v<encoding_desc> && std::is_trivial_v<encoding_desc>);
// The slot order is part of the interface: a descriptor built elsewhere must
// line up field for field.
static_assert(offsetof(encoding_desc, non_id_chars) == 0);
static_assert(offsetof(encoding_desc, hex_to_int) == 6 * sizeof(void *));
static_assert(offsetof(encoding_desc, read_char) == 10 * sizeof(void *));
static_assert(offsetof(encoding_desc, ucs4_to_inc) == 16 * sizeof(void *));
static_assert(sizeof(encoding_desc) == 17 * sizeof(void *));
static_assert(offsetof(iconv_state, error) == 0);
static_assert(offsetof(iconv_state, from_enc) < offsetof(iconv_state, to_enc));
static_assert(offsetof(iconv_state, to_enc) < offsetof(iconv_state, translit_fn));
static_assert(offsetof(iconv_state, translit_lib) < offsetof(iconv_state, via_iconvstr));
static_assert(offsetof(iconv_state, pending_incs) < offsetof(iconv_state, pending_len));
#endif

#endif
