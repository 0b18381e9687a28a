// The conversions measured: every module of the build's list, each with the
// same job named the way the C library and ICU name it.
#ifndef ICV_BENCH_PAIRS_H
#define ICV_BENCH_PAIRS_H

#include <cstddef>
#include <string_view>

#include "icv_table.h"

struct conversion_pair {
    const char *module;                // file name in the build's module directory
    const char *glibc_from, *glibc_to; // iconv_open's names
    const char *icu_from, *icu_to;     // ICU's converter names
};

namespace bench_table {
struct names {
    const char *name, *glibc, *icu;
};
#define X(name, aliases, glibc, icu) {name, glibc, icu},
inline constexpr names encodings[] = {ICV_ENCODINGS(X)};
#undef X
constexpr const names &of(const char *name) {
    for (const names &n : encodings)
        if (std::string_view(n.name) == name) return n;
    return encodings[0];
}
} // namespace bench_table

#define X(from, to, id)                                                                            \
    {from "%" to ".so", bench_table::of(from).glibc, bench_table::of(to).glibc,                    \
     bench_table::of(from).icu, bench_table::of(to).icu},
inline constexpr conversion_pair pairs[] = {ICV_PAIRS(X)};
#undef X

// The source of the decoding suite: the pairs from it are measured there.
inline constexpr const char *glibc_source = "CP949";
inline constexpr const char *icu_source = "windows-949";

#endif
