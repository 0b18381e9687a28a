// What the memory allows for the same output: the bytes a converter writes,
// written without converting anything.
#ifndef ICV_BENCH_LIMITS_H
#define ICV_BENCH_LIMITS_H

#include <cstddef>

// Widens `n` bytes to four-byte little-endian units, 16 bytes per step with
// SSE2 where the processor has it, one at a time otherwise.
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out);

#endif
