// The tests' allocator for the open path: it can be told to fail, and it
// counts the blocks that are live, so that a test sees every release.
#ifndef ICV_TEST_ALLOC_HOOKS_H
#define ICV_TEST_ALLOC_HOOKS_H

// Number of allocations still allowed to succeed; negative means no limit.
extern "C" int icv_test_allocs_before_failure;
// Blocks allocated through the hooks and not yet released.
extern "C" int icv_test_live_blocks;

#endif
