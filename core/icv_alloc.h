/* Allocation used by the open path (the conversion path allocates nothing).
 * Defined in icv_alloc.cpp for the modules; the tests link definitions of
 * their own that can make an allocation fail and count what is live. */
#ifndef ICV_ALLOC_H
#define ICV_ALLOC_H

#include <cstddef>

void *icv_malloc(size_t n);
void *icv_calloc(size_t n, size_t size);
void icv_free(void *p);

#endif
