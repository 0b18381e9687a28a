/*
 * Passes requests straight to the C heap; failed allocations return null.
 */
#include "icv_alloc.h"

#include <cstdlib>

void *icv_malloc(size_t n) {
    return std::malloc(n);
}

void *icv_calloc(size_t n, size_t size) {
    return std::calloc(n, size);
}

void icv_free(void *p) {
    std::free(p);
}
