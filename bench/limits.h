// What the memory allows for the same output: the bytes a converter writes,
// written without converting anything, and its input read.
#ifndef ICV_BENCH_LIMITS_H
#define ICV_BENCH_LIMITS_H

#include <cstddef>
#include <cstdint>

// Widens `n` bytes to four-byte little-endian units, 16 bytes per step with
// SSE2 where the processor has it, one at a time otherwise.
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out);

// Narrows `n` units of `unit` bytes (1, 2 or 4; most significant byte first
// when `big`), each an ASCII character, to one byte each, 32 units per step
// with AVX2 where the processor has it, one at a time otherwise (a copy for
// one-byte units), past the caches from 4 MiB of output on: the fastest
// conversion towards CP949 that writes the same output.
void narrow_units(const unsigned char *in, size_t n, size_t unit, bool big, unsigned char *out);

// Reads the `n` bytes at `in` and returns them or'ed together: the least any
// converter of that input must do.
uint64_t read_input(const unsigned char *in, size_t n);

#endif
