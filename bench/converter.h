// A converter under measurement.  The module, the C library and ICU are all
// driven through this one job, so that they are timed doing the same work.
#ifndef ICV_BENCH_CONVERTER_H
#define ICV_BENCH_CONVERTER_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Receives the output of each call.
struct sink {
    void (*take)(void *ctx, const unsigned char *p, size_t n);
    void *ctx;
};

class converter {
  public:
    virtual ~converter() = default;
    // Converts all of `in`, handing it over `chunk` bytes at a time (an
    // incomplete character at a piece's end goes with the next piece), with
    // `room` bytes of `out` per call, then makes the end-of-input call.
    // False when the converter rejects the input.
    virtual bool convert(std::string_view in, size_t chunk, unsigned char *out, size_t room,
                         const sink &s) = 0;
    // One call on a short input, no end-of-input call: the per-call cost.
    virtual bool one(std::string_view in, unsigned char *out, size_t room, size_t *produced) = 0;
};
using converter_ptr = std::unique_ptr<converter>;

[[noreturn]] void die(const std::string &msg);

// A sink that appends to `out`.
sink append_to(std::string &out);

// All the output of one conversion; nothing when the converter rejects the
// input.  `chunk` 0 means the whole input in one call.
std::optional<std::string> convert_to_string(converter &c, std::string_view in, size_t chunk = 0);

#endif
