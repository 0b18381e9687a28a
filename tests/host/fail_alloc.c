/* An allocator that fails on request.  Every allocation of the process goes
 * through here to the C library's own allocator, except the one chosen to
 * fail, which returns NULL with errno ENOMEM.
 *
 * Linked into a test program it is driven per thread by fail_alloc.h.
 * Preloaded into another program (LD_PRELOAD) it is driven by environment:
 *   ICV_FAIL_ALLOC_AT=N      the Nth allocation of the process fails
 *   ICV_FAIL_ALLOC_REPORT=F  when it does, "N\n" is appended to file F, so
 *                            that a run which never reached N can be told
 *                            from one that survived the failure.
 * The C library's own allocator is reached through its __libc_ names, which
 * keeps memory from every entry point below freeable by every other. */
#define _GNU_SOURCE
#include "fail_alloc.h"

#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void __libc_free(void *);

#define EXPORT __attribute__((visibility("default")))

static __thread long thread_countdown;
static __thread int thread_hit;
static atomic_long live_blocks;

/* Environment control, read on first use: allocations start before any
 * constructor of ours could run. */
static atomic_long process_count;
static long process_fail_at = -1; /* -1: not read yet, 0: never */
static const char *report_path;

static void read_environment(void) {
    const char *at = getenv("ICV_FAIL_ALLOC_AT");
    report_path = getenv("ICV_FAIL_ALLOC_REPORT");
    long n = at != NULL ? strtol(at, NULL, 10) : 0;
    process_fail_at = n > 0 ? n : 0;
}

static void report(long n) {
    if (report_path == NULL) return;
    int fd = open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char buf[32];
    int len = snprintf(buf, sizeof buf, "%ld\n", n);
    if (write(fd, buf, (size_t)len) != len) {
        /* Nothing to do: the sweep then sees no report and stops. */
    }
    close(fd);
}

/* Whether the allocation about to be made must fail. */
static int should_fail(void) {
    if (thread_countdown > 0 && --thread_countdown == 0) {
        thread_hit = 1;
        return 1;
    }
    if (process_fail_at < 0) read_environment();
    if (process_fail_at == 0) return 0;
    long n = atomic_fetch_add(&process_count, 1) + 1;
    if (n != process_fail_at) return 0;
    report(n);
    return 1;
}

static void *counted(void *p) {
    if (p != NULL) atomic_fetch_add(&live_blocks, 1);
    return p;
}

static void *refuse(void) {
    errno = ENOMEM;
    return NULL;
}

EXPORT void *malloc(size_t n) {
    return should_fail() ? refuse() : counted(__libc_malloc(n));
}

EXPORT void *calloc(size_t count, size_t n) {
    return should_fail() ? refuse() : counted(__libc_calloc(count, n));
}

EXPORT void *realloc(void *p, size_t n) {
    if (p == NULL) return malloc(n);
    if (n == 0) {
        free(p);
        return NULL;
    }
    return should_fail() ? refuse() : __libc_realloc(p, n);
}

EXPORT void *reallocarray(void *p, size_t count, size_t n) {
    if (n != 0 && count > SIZE_MAX / n) return refuse();
    return realloc(p, count * n);
}

EXPORT void *memalign(size_t align, size_t n) {
    return should_fail() ? refuse() : counted(__libc_memalign(align, n));
}

EXPORT void *aligned_alloc(size_t align, size_t n) {
    return memalign(align, n);
}

EXPORT int posix_memalign(void **out, size_t align, size_t n) {
    if (align < sizeof(void *) || (align & (align - 1)) != 0) return EINVAL;
    void *p = memalign(align, n);
    if (p == NULL) return ENOMEM;
    *out = p;
    return 0;
}

EXPORT void free(void *p) {
    if (p == NULL) return;
    atomic_fetch_sub(&live_blocks, 1);
    __libc_free(p);
}

void fail_alloc_arm(long n) {
    thread_countdown = n;
    thread_hit = 0;
}

int fail_alloc_hit(void) {
    return thread_hit;
}

long fail_alloc_live(void) {
    return atomic_load(&live_blocks);
}
