/* Preloaded into icvconv: once a temporary file has been made, every
 * allocation fails, as when memory runs out at the worst moment. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

extern void *__libc_malloc(size_t n);

static int exhausted;

EXPORT void *malloc(size_t n) {
    if (exhausted) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(n);
}

EXPORT int mkstemp(char *templ) {
    int (*real)(char *) = (int (*)(char *))dlsym(RTLD_NEXT, "mkstemp");
    int fd = real(templ);
    exhausted = 1;
    return fd;
}

EXPORT int mkostemp(char *templ, int flags) {
    int (*real)(char *, int) = (int (*)(char *, int))dlsym(RTLD_NEXT, "mkostemp");
    int fd = real(templ, flags);
    exhausted = 1;
    return fd;
}
