// Replaces the modules' allocator (core/icv_alloc.cpp) in the tests.
#include "alloc_hooks.h"

#include <cstdlib>

#include "core/icv_alloc.h"

extern "C" {
int icv_test_allocs_before_failure = -1;
int icv_test_live_blocks = 0;
}

namespace {

bool should_fail() {
    if (icv_test_allocs_before_failure < 0) return false;
    if (icv_test_allocs_before_failure == 0) return true;
    --icv_test_allocs_before_failure;
    return false;
}

// Atomic: handles are opened and closed on many threads at once.
void *counted(void *p) {
    if (p != nullptr) __atomic_fetch_add(&icv_test_live_blocks, 1, __ATOMIC_RELAXED);
    return p;
}

} // namespace

void *icv_malloc(size_t n) {
    return should_fail() ? nullptr : counted(std::malloc(n));
}

void *icv_calloc(size_t n, size_t size) {
    return should_fail() ? nullptr : counted(std::calloc(n, size));
}

void icv_free(void *p) {
    if (p != nullptr) __atomic_fetch_sub(&icv_test_live_blocks, 1, __ATOMIC_RELAXED);
    std::free(p);
}
