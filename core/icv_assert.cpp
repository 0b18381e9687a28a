/*
 * Prints the failed check to stderr, then aborts, so no destructors or atexit handlers run.
 */
#include "icv_assert.h"

#include <cstdio>
#include <cstdlib>

extern "C" void icv_assert_fail(const char *expr, const char *file, int line, const char *func) {
    std::fprintf(stderr, "assertion failed: %s, file %s, line %d, function %s\n", expr, file, line,
                 func);
    std::abort();
}
