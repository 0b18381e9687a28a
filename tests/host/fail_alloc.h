/* Control of the failing allocator (fail_alloc.c) linked into a test program. */
#ifndef FAIL_ALLOC_H
#define FAIL_ALLOC_H

#ifdef __cplusplus
extern "C" {
#endif

/* The nth allocation made by the calling thread from now on fails (n >= 1);
 * 0 disarms.  Also clears fail_alloc_hit(). */
void fail_alloc_arm(long n);
/* Whether the armed failure has happened in the calling thread. */
int fail_alloc_hit(void);
/* Blocks allocated and not yet freed, over the whole process. */
long fail_alloc_live(void);

#ifdef __cplusplus
}
#endif

#endif
