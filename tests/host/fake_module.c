/* A stand-in module for the host library's tests.  It copies bytes through
 * unchanged.  Compile-time switches make it faulty in one way each:
 *   FAKE_LIB_VERSION=N  exports _lib_version = N (default 1)
 *   FAKE_NO_VERSION     exports no _lib_version
 *   FAKE_OMIT_<entry>   leaves out that entry point
 *   FAKE_MISREPORT_<how> reports progress it did not make (see misreport)
 * It counts its loads and unloads in variables of the program that loads it,
 * when that program defines them. */
#include "fake_state.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifndef FAKE_LIB_VERSION
#define FAKE_LIB_VERSION 1
#endif

/* Flags bit that makes opening fail, to test how a failed open is reported. */
#define FAKE_FAIL_OPEN 0x40000000

extern int fake_module_loads __attribute__((weak));
extern int fake_module_unloads __attribute__((weak));

__attribute__((constructor)) static void on_load(void) {
    if (&fake_module_loads != NULL) ++fake_module_loads;
}

__attribute__((destructor)) static void on_unload(void) {
    if (&fake_module_unloads != NULL) ++fake_module_unloads;
}

#ifndef FAKE_NO_VERSION
EXPORT int _lib_version = FAKE_LIB_VERSION;
#endif

static void *open_with(int flags) {
    if (flags & FAKE_FAIL_OPEN) {
        errno = EPERM;
        return (void *)-1;
    }
    return fake_state_new(flags);
}

#ifndef FAKE_OMIT__icv_open
EXPORT void *_icv_open(void) {
    return open_with(0);
}
#endif

#ifndef FAKE_OMIT__icv_open_attr
EXPORT void *_icv_open_attr(int flags, void *reserved) {
    (void)reserved;
    return open_with(flags);
}
#endif

static size_t copy(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
    size_t n = *inleft < *outleft ? *inleft : *outleft;
    memcpy(*outbuf, *inbuf, n);
    *inbuf += n;
    *inleft -= n;
    *outbuf += n;
    *outleft -= n;
    if (*inleft != 0) {
        errno = E2BIG;
        return (size_t)-1;
    }
    return 0;
}

#ifndef FAKE_OMIT__icv_iconv
/* After an honest copy from `in_start`, bends the report in one way.  No
 * byte outside the caller's buffers is touched: only pointers and counts
 * lie. */
static void misreport(const char *in_start, char **inbuf, size_t *inleft, char **outbuf,
                      size_t *outleft) {
    (void)in_start, (void)inbuf, (void)inleft, (void)outbuf, (void)outleft;
#if defined(FAKE_MISREPORT_OUT_PAST_ROOM)
    *outbuf += *outleft + 4;
    *outleft = 0;
#elif defined(FAKE_MISREPORT_OUT_COUNT_GROWS)
    *outleft += 4;
#elif defined(FAKE_MISREPORT_IN_PAST_END)
    *inbuf += *inleft + 4;
    *inleft = 0;
#elif defined(FAKE_MISREPORT_IN_BACKWARDS)
    *inleft += (size_t)(*inbuf - in_start) + 1; /* the count agrees; the pointer is wrong */
    *inbuf = (char *)((uintptr_t)in_start - 1);
#endif
}

EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
    (void)cd;
    if (inbuf == NULL || *inbuf == NULL) return 0;
    const char *start = *inbuf;
    size_t r = copy(inbuf, inleft, outbuf, outleft);
    misreport(start, inbuf, inleft, outbuf, outleft);
    return r;
}
#endif

#ifndef FAKE_OMIT__icv_iconvctl
EXPORT int _icv_iconvctl(void *cd, int request, void *arg) {
    struct fake_state *st = cd;
    switch (request) {
    case 1: *(int *)arg = st->flags; return 0;
    case 4: st->flags = *(int *)arg; return 0;
    default: errno = EINVAL; return -1;
    }
}
#endif

#ifndef FAKE_OMIT__icv_iconvstr
EXPORT size_t _icv_iconvstr(const char *in, size_t *inlen, char *out, size_t *outlen, int flag) {
    (void)flag;
    char *ip = (char *)in;
    const size_t in_given = *inlen, out_given = *outlen;
    (void)in_given, (void)out_given;
    size_t r = copy(&ip, inlen, &out, outlen);
    /* More room or input left over than there was to begin with. */
#if defined(FAKE_MISREPORT_STR_OUT_GROWS)
    *outlen = out_given + 4;
#elif defined(FAKE_MISREPORT_STR_IN_GROWS)
    *inlen = in_given + 4;
#endif
    return r;
}
#endif

#ifndef FAKE_OMIT__icv_close
EXPORT void _icv_close(void *cd) {
    free(cd);
}
#endif
