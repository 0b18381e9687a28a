// The conversions measured, each with the same job named the way the C
// library and ICU name it.  A further module is one more line.
#ifndef ICV_BENCH_PAIRS_H
#define ICV_BENCH_PAIRS_H

#include <cstddef>

struct conversion_pair {
    const char *module;   // file name in the build's module directory
    const char *glibc_to; // iconv_open's target name
    const char *icu_to;   // ICU's converter name for the target
};

inline constexpr conversion_pair pairs[] = {
    {"MS-CP949%UCS-4LE.so", "UCS-4LE", "UTF-32LE"},
    {"MS-CP949%UTF-8.so", "UTF-8", "UTF-8"},
};

// glibc knows CP949 as an alias of its UHC converter.
inline constexpr const char *glibc_source = "CP949";
inline constexpr const char *icu_source = "windows-949";

#endif
