// The pairs from MS-CP949, each with its loop bound at compile time to the
// pair and its bulk run, compiled into the test program: unlike a loaded
// module's, their bulk runs follow the SIMD level a test forces.
#ifndef ICV_TEST_BULK_PAIRS_H
#define ICV_TEST_BULK_PAIRS_H

#include <span>

#include "../test_support.h"

struct bulk_pair {
    const char *name; // of the target
    const encoding_desc &to;
    convert_fn bound;
};
std::span<const bulk_pair> bulk_pairs();

#endif
