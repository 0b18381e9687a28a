// One random case: a handle opened with a random behaviour word, fed a
// random input in random pieces with random output room, with flushes,
// control requests and one-shot conversions in between, flushed and closed.
#ifndef ICV_COMPARE_CASE_RUNNER_H
#define ICV_COMPARE_CASE_RUNNER_H

#include <cstdint>

#include "drivers.h"
#include "inputs.h"

namespace cmp {

struct case_summary {
    size_t input_len;
    int flags;
    unsigned calls;
    bool opened;
};

case_summary run_case(driver &d, form f, unsigned long index, rng &r, observer &obs);

} // namespace cmp

#endif
