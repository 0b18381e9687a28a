/* The interface between an icv conversion module and its host: the records
 * they share, the behaviour bits, the control requests and the entry points.
 *
 * A module is a shared object named "FROM%TO.so".  A host loads it, checks
 * that the int `_lib_version` is ICV_LIB_VERSION and drives a handle through
 * the `_icv_` entry points.  Every failing call sets errno and returns
 * (size_t)-1, -1 or ICV_OPEN_FAILED.
 *
 * The records are part of the interface as well: every module also exports
 * the engine's `_generic_iconv` entry points, through which a program in C or
 * C++ can pair any two exported descriptors on a state of its own.  Their
 * layout is therefore fixed; the checks at the end hold it in place.
 */
#ifndef ICV_MODULE_H
#define ICV_MODULE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h> /* static_assert */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ICV_MODULE_API __attribute__((visibility("default")))
#else
#define ICV_MODULE_API
#endif

/* Version of the module interface; `_lib_version` holds it. */
#define ICV_LIB_VERSION 1

/* Behaviour word bits (the `flags` of a handle).  Bits not listed here are
 * kept and reported back, and have no effect. */
#define SKIP_NUL 0x0001            /* string mode: drop NUL characters */
#define REPLACE_ILLEGAL 0x0002     /* illegal input becomes "?" */
#define DISCARD_ILLEGAL 0x0100     /* illegal input is dropped */
#define HEX_ILLEGAL 0x0200         /* illegal input becomes IL--XX per byte */
#define RESTORE_HEX_ILLEGAL 0x0400 /* IL--XX in the input becomes byte XX */
#define DISCARD_NON_ID 0x0800      /* characters the target lacks are dropped */
#define HEX_NON_ID 0x1000          /* ... become NI--XX per byte */
#define RESTORE_HEX_NON_ID 0x2000  /* NI--XX in the input becomes byte XX */
#define TRANSLITERATE 0x4000       /* ... are transliterated when possible */

/* Requests of _icv_iconvctl. */
#define CTL_GET_FLAGS 1
#define CTL_GET_DISCARD 2
#define CTL_GET_TRANSLIT 3
#define CTL_SET_FLAGS 4
#define CTL_SET_DISCARD 5
#define CTL_SET_TRANSLIT 6
#define CTL_GET_VALUE 7

typedef struct iconv_state iconv_state;
typedef struct encoding_desc encoding_desc;

/* What the open entry points return when they fail.  The other entry points
 * take it, like a null handle, as a bad handle (EBADF). */
#define ICV_OPEN_FAILED ((iconv_state *)-1)

/* The transliteration library's entry: fills `out` (32 bytes) and `*out_len`
 * (bytes) from `in_len` bytes of UCS-4 values at `in`; nonzero on success. */
typedef int (*translit_fn_t)(uint32_t *out, size_t *out_len, const uint32_t *in, size_t in_len);

/* The per-handle conversion state; its address is the handle. */
struct iconv_state {
    int error; /* why the current (or last) call stopped: 0, E2BIG, EINVAL, EILSEQ */
    int flags; /* the behaviour word */
    /* Input bytes converted non-identically by the current call.  A host may
     * read it (and only read it) after a call that failed: the call's result
     * is then (size_t)-1 and no longer carries the count, and a host that
     * stops at the first character the target lacks needs it to know
     * whether one was passed over before the failure. */
    size_t non_id_count;
    int from_wchar; /* read through the source's read_wchar slot */
    int to_wchar;   /* write through the target's output_wchar slot */
    /* What CTL_GET_VALUE reports.  Nothing in a module sets it; it stays in
     * the record because the request and the layout are part of the
     * interface. */
    int ctl_value;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_fn_t translit_fn; /* null when the library or its entry is missing */
    void *from_enc_udata;      /* per-handle data of each side, from its init_udata */
    void *to_enc_udata;
    void *translit_lib;
    int via_iconvstr; /* string mode: opened by _icv_iconvstr */
    /* Characters of a possible hex form that earlier calls consumed. */
    uint32_t pending_incs[6];
    size_t pending_len;
};

/* The hex form, a text format a module writes for illegal or non-identical
 * input and reads back: per input byte one of these prefixes and two
 * upper-case hexadecimal digits ("IL--B0"). */
#define ICV_HEX_ILLEGAL_PREFIX "IL--"
#define ICV_HEX_NON_ID_PREFIX "NI--"

/* The inc a reader stores for bytes it consumes without a character (a
 * byte-order mark, a shift sequence): never the code of a character. */
#define ICV_NO_CHAR 0xFFFFFFFFu

/* Slot signatures.  An inc is an encoding's internal code of one character.
 * A reader returns the bytes of one character, or 0 with `st->error` EINVAL
 * for a cut-short one, or the length of a rejected sequence with EILSEQ; a
 * writer returns the bytes written, or 0 with E2BIG; a mapping returns the
 * bytes it used (a multiple of 4), 0 or below for no counterpart. */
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

/* One encoding, described to the engine.  Slots marked optional may be
 * null: the engine then skips that step. */
struct encoding_desc {
    /* The target's replacement characters.  Read in two ways, both fixed by
     * the interface: for illegal input each unit is a UCS-4 value mapped
     * through ucs4_to_inc; for a character the target lacks the units are
     * copied as they stand, as target incs.  An encoding whose incs are not
     * the UCS-4 values of these characters must choose units that are both. */
    const uint32_t *non_id_chars;
    size_t non_id_chars_len; /* bytes */
    /* The hex-form prefixes as incs of this encoding (as a source). */
    const uint32_t *non_id_prefix;
    size_t non_id_prefix_len; /* bytes */
    const uint32_t *illegal_prefix;
    size_t illegal_prefix_len;   /* bytes */
    hex_to_int_fn hex_to_int;    /* value of a hexadecimal digit inc, or -1 */
    init_udata_fn init_udata;    /* optional: creates or resets the per-handle data */
    udata_hook_fn save_state;    /* optional */
    udata_hook_fn restore_state; /* optional: back to the last save_state */
    read_char_fn read_char;
    read_char_fn read_wchar; /* optional */
    output_char_fn output_char;
    output_char_fn output_wchar;  /* optional */
    output_reset_fn output_reset; /* optional: back to the initial state, at a flush */
    inc_to_ucs4_fn inc_to_ucs4;
    ucs4_to_inc_fn ucs4_to_inc;
};

/* The module's entry points. */
ICV_MODULE_API extern const int _lib_version;
/* Opens a handle with behaviour word 0; any arguments are ignored. */
ICV_MODULE_API iconv_state *_icv_open(void);
/* Opens a handle with the given behaviour word; `reserved` is ignored. */
ICV_MODULE_API iconv_state *_icv_open_attr(int flags, void *reserved);
/* Converts like iconv(3).  A null `inbuf` (or *inbuf) resets the handle and,
 * when an output buffer is given, first writes out what the handle holds. */
ICV_MODULE_API size_t _icv_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft);
/* Reads or changes the behaviour word; see the CTL_ codes. */
ICV_MODULE_API int _icv_iconvctl(iconv_state *cd, int request, void *arg);
/* Converts one whole string; only SKIP_NUL and REPLACE_ILLEGAL of `flag`
 * count.  `in_len` and `out_len` are updated in place. */
ICV_MODULE_API size_t _icv_iconvstr(const char *in_str, size_t *in_len, char *out_str,
                                    size_t *out_len, int flag);
ICV_MODULE_API void _icv_close(iconv_state *cd);

/* The engine's entry points, for a state whose descriptors the caller set:
 * set-up (1 on success, 0 with errno), conversion as _icv_iconv, release of
 * what the set-up acquired (the record itself stays the caller's). */
ICV_MODULE_API int _generic_iconv_open(iconv_state *st);
ICV_MODULE_API size_t _generic_iconv(iconv_state *st, char **inbuf, size_t *inbytesleft,
                                     char **outbuf, size_t *outbytesleft);
ICV_MODULE_API void _generic_iconv_close(iconv_state *st);

/* The slot order is part of the interface: a descriptor built elsewhere must
 * line up field for field. */
static_assert(offsetof(encoding_desc, non_id_chars) == 0, "first slot");
static_assert(offsetof(encoding_desc, hex_to_int) == 6 * sizeof(void *), "slot 7");
static_assert(offsetof(encoding_desc, read_char) == 10 * sizeof(void *), "slot 11");
static_assert(offsetof(encoding_desc, ucs4_to_inc) == 16 * sizeof(void *), "slot 17");
static_assert(sizeof(encoding_desc) == 17 * sizeof(void *), "17 slots");
static_assert(offsetof(iconv_state, error) == 0, "error first");
static_assert(offsetof(iconv_state, from_enc) < offsetof(iconv_state, to_enc), "field order");
static_assert(offsetof(iconv_state, to_enc) < offsetof(iconv_state, translit_fn), "field order");
static_assert(offsetof(iconv_state, translit_lib) < offsetof(iconv_state, via_iconvstr),
              "field order");
static_assert(offsetof(iconv_state, pending_incs) < offsetof(iconv_state, pending_len),
              "field order");

#ifdef __cplusplus
}

#include <type_traits>

static_assert(std::is_standard_layout_v<iconv_state> && std::is_trivial_v<iconv_state>);
static_assert(std::is_standard_layout_v<encoding_desc> && std::is_trivial_v<encoding_desc>);
#endif

#endif
