#ifndef ICV_BENCH_ICOUNT_H
#define ICV_BENCH_ICOUNT_H

#include "suite.h"

// For counting instructions under callgrind: each conversion runs once
// inside bench_measured_conversion, and one line per run says what it was
// ("icount TARGET INPUT PEER CHARS"), in the order of callgrind's dumps.
// Run as
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect=bench_measured_conversion
//     --dump-after=bench_measured_conversion bench_convert --icount
// and divide each dump's instruction count by its CHARS.
void run_icount(const std::vector<measured_pair> &pairs);

#endif
