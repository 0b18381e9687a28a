/* Allocation used by the open path.  A test build can make the n-th
 * allocation fail, to check that every failure path releases what it took. */
#ifndef ICV_ALLOC_H
#define ICV_ALLOC_H

#include <cstddef>
#include <cstdlib>

#ifdef ICV_TEST_HOOKS
// Number of allocations still allowed to succeed; negative means no limit.
extern "C" int icv_test_allocs_before_failure;
// Blocks allocated here and not yet released; counted atomically, as
// handles are opened and closed on many threads at once.
extern "C" int icv_test_live_blocks;

inline bool icv_test_alloc_should_fail() {
    if (icv_test_allocs_before_failure < 0) return false;
    if (icv_test_allocs_before_failure == 0) return true;
    --icv_test_allocs_before_failure;
    return false;
}
inline void *icv_counted(void *p) {
    if (p != nullptr) __atomic_fetch_add(&icv_test_live_blocks, 1, __ATOMIC_RELAXED);
    return p;
}
inline void *icv_malloc(size_t n) {
    return icv_test_alloc_should_fail() ? nullptr : icv_counted(std::malloc(n));
}
inline void *icv_calloc(size_t n, size_t size) {
    return icv_test_alloc_should_fail() ? nullptr : icv_counted(std::calloc(n, size));
}
inline void icv_free(void *p) {
    if (p != nullptr) __atomic_fetch_sub(&icv_test_live_blocks, 1, __ATOMIC_RELAXED);
    std::free(p);
}
#else
inline void *icv_malloc(size_t n) {
    return std::malloc(n);
}
inline void *icv_calloc(size_t n, size_t size) {
    return std::calloc(n, size);
}
inline void icv_free(void *p) {
    std::free(p);
}
#endif

#endif
