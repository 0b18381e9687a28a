#include "converter.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

void die(const std::string &msg) {
    std::fprintf(stderr, "bench_convert: %s\n", msg.c_str());
    std::exit(1);
}

sink append_to(std::string &out) {
    auto append = [](void *ctx, const unsigned char *p, size_t n) {
        static_cast<std::string *>(ctx)->append(reinterpret_cast<const char *>(p), n);
    };
    return sink{append, &out};
}

std::optional<std::string> convert_to_string(converter &c, std::string_view in, size_t chunk) {
    // Room for a four-byte unit per input byte (the widest output of any
    // pair measured) in one call; pieces of output otherwise.
    std::vector<unsigned char> buf(chunk == 0 ? 4 * in.size() + 64 : 4 * chunk + 64);
    std::string out;
    if (!c.convert(in, chunk == 0 ? in.size() + 1 : chunk, buf.data(), buf.size(), append_to(out)))
        return std::nullopt;
    return out;
}
