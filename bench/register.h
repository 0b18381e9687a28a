#ifndef ICV_BENCH_REGISTER_H
#define ICV_BENCH_REGISTER_H

#include "suite.h"

// Each pair needs at least 4096 two-byte characters for the one-character
// calls.  Everything passed must outlive the benchmark run.
void register_benchmarks(const std::vector<measured_pair> &pairs);

#endif
