/* A stand-in module whose illegal sequences are neither one nor two bytes
 * long and whose end can only be seen from the byte after them: 0xFF and
 * the bytes from 0x80 that follow it, four bytes at most, are one illegal
 * sequence.  Every other byte b becomes the two bytes b, 0 (a 16-bit
 * little-endian unit), or the byte b alone (see UNIT_BYTES).  With the discard bit the
 * sequence is dropped; otherwise the conversion stops at it: the module
 * cannot replace illegal input. */
#include "fake_state.h"

#include <errno.h>
#include <stdlib.h>

#define DISCARD_ILLEGAL 0x0100
#define LONGEST 4
/* Bytes per output unit: 2, or 1 when built with FAKE_ONE_BYTE_UNITS, so
 * that the character after a sequence fits where one byte of room is. */
#ifdef FAKE_ONE_BYTE_UNITS
#define UNIT_BYTES 1
#else
#define UNIT_BYTES 2
#endif

EXPORT int _lib_version = 1;

/* Counts the converters opened, in a variable of the program that loads it
 * when that program defines one. */
extern int fake_module_opens __attribute__((weak));

EXPORT void *_icv_open_attr(int flags, void *reserved) {
    (void)reserved;
    if (&fake_module_opens != NULL) ++fake_module_opens;
    return fake_state_new(flags);
}

EXPORT void *_icv_open(void) {
    return _icv_open_attr(0, NULL);
}

/* The length of the illegal sequence at p, or 0 when the input ends before
 * its end can be seen. */
static size_t sequence(const unsigned char *p, size_t left) {
    size_t n = 1;
    while (n < LONGEST && n < left && p[n] >= 0x80)
        ++n;
    return n < LONGEST && n == left ? 0 : n;
}

EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
    struct fake_state *st = cd;
    if (inbuf == NULL || *inbuf == NULL) return 0;
    while (*inleft > 0) {
        const unsigned char *p = (const unsigned char *)*inbuf;
        size_t n = 1;
        if (*p == 0xFF) {
            n = sequence(p, *inleft);
            errno = n == 0 ? EINVAL : EILSEQ;
            if (n == 0 || !(st->flags & DISCARD_ILLEGAL)) return (size_t)-1;
        } else {
            if (*outleft < UNIT_BYTES) {
                errno = E2BIG;
                return (size_t)-1;
            }
            *(*outbuf)++ = (char)*p;
            for (int i = 1; i < UNIT_BYTES; ++i)
                *(*outbuf)++ = 0;
            *outleft -= UNIT_BYTES;
        }
        *inbuf += n;
        *inleft -= n;
    }
    return 0;
}

EXPORT int _icv_iconvctl(void *cd, int request, void *arg) {
    (void)cd;
    (void)request;
    (void)arg;
    errno = EINVAL;
    return -1;
}

EXPORT size_t _icv_iconvstr(const char *in, size_t *inlen, char *out, size_t *outlen, int flag) {
    struct fake_state st = {flag & DISCARD_ILLEGAL};
    char *ip = (char *)in;
    return _icv_iconv(&st, &ip, inlen, &out, outlen);
}

EXPORT void _icv_close(void *cd) {
    free(cd);
}
