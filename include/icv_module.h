/* Public interface of an icv conversion module, as a host sees it.
 *
 * A module is a shared object named "FROM%TO.so".  A host loads it, checks
 * that the int `_lib_version` is 1 and drives the handle through the entry
 * points below.  Every failing call sets errno and returns (size_t)-1, -1 or
 * (void *)-1.
 */
#ifndef ICV_MODULE_H
#define ICV_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the module interface; `_lib_version` holds it. */
#define ICV_LIB_VERSION 1

/* Behaviour word bits (the `flags` of a handle). */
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

/* The conversion handle; opaque to hosts. */
typedef struct iconv_state iconv_state;

/* Opens a handle with behaviour word 0; any arguments are ignored. */
iconv_state *_icv_open(void);
/* Opens a handle with the given behaviour word; `reserved` is ignored. */
iconv_state *_icv_open_attr(int flags, void *reserved);
/* Converts like iconv(3).  A null `inbuf` (or *inbuf) resets the handle and,
 * when an output buffer is given, first writes out what the handle holds. */
size_t _icv_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft);
/* Reads or changes the behaviour word; see the CTL_ codes. */
int _icv_iconvctl(iconv_state *cd, int request, void *arg);
/* Converts one whole string; only SKIP_NUL and REPLACE_ILLEGAL of `flag`
 * count.  `in_len` and `out_len` are updated in place. */
size_t _icv_iconvstr(const char *in_str, size_t *in_len, char *out_str, size_t *out_len, int flag);
void _icv_close(iconv_state *cd);

#ifdef __cplusplus
}
#endif

#endif
