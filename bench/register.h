#ifndef ICV_BENCH_REGISTER_H
#define ICV_BENCH_REGISTER_H

#include "suite.h"

// Each pair needs at least 4096 two-byte characters for the one-character
// calls.  Everything passed must outlive the benchmark run.
void register_benchmarks(const std::vector<measured_pair> &pairs);

// Whether `filter` (the benchmark library's filter: a regular expression,
// or with a leading '-' one that excludes; empty for all) names any of the
// benchmarks register_benchmarks would give pair `p` on `inputs`.
bool pair_wanted(const conversion_pair &p, const std::vector<bench_input> &inputs,
                 const std::string &filter);

#endif
