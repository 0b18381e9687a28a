// The conversions measured, each with the same job named the way the C
// library, ICU and Python name it.  A further module is one more line.
#ifndef ICV_BENCH_PAIRS_H
#define ICV_BENCH_PAIRS_H

#include <cstddef>
#include <string>

struct conversion_pair {
    const char *module;      // file name in the build's module directory
    const char *glibc_form;  // iconv_open's name for the Unicode side
    const char *icu_form;    // ICU's converter name for it
    const char *python_form; // Python's codec name for it
    bool to_cp949;           // the Unicode form is the source
};

inline constexpr conversion_pair pairs[] = {
    {"MS-CP949%UCS-4LE.so", "UCS-4LE", "UTF-32LE", "utf-32-le", false},
    {"MS-CP949%UTF-8.so", "UTF-8", "UTF-8", "utf-8", false},
    {"UTF-8%MS-CP949.so", "UTF-8", "UTF-8", "utf-8", true},
    {"UTF-16LE%MS-CP949.so", "UTF-16LE", "UTF-16LE", "utf-16-le", true},
    {"UTF-16BE%MS-CP949.so", "UTF-16BE", "UTF-16BE", "utf-16-be", true},
    {"UCS-4LE%MS-CP949.so", "UCS-4LE", "UTF-32LE", "utf-32-le", true},
    {"UCS-4BE%MS-CP949.so", "UCS-4BE", "UTF-32BE", "utf-32-be", true},
};

// The name of a pair's rows: its Unicode form, with "%MS-CP949" after it
// when that form is the source.
inline std::string pair_label(const conversion_pair &p) {
    return p.to_cp949 ? std::string(p.glibc_form) + "%MS-CP949" : std::string(p.glibc_form);
}

// The width of one unit of the Unicode form, which ASCII takes one of.
inline size_t form_unit(const conversion_pair &p) {
    const std::string f = p.glibc_form;
    return f.rfind("UCS-4", 0) == 0 ? 4 : f.rfind("UTF-16", 0) == 0 ? 2 : 1;
}

// Whether a unit of the Unicode form is stored most significant byte first.
inline bool form_unit_big(const conversion_pair &p) {
    return std::string(p.glibc_form).ends_with("BE");
}

// glibc knows CP949 as an alias of its UHC converter.
inline constexpr const char *glibc_source = "CP949";
inline constexpr const char *icu_source = "windows-949";

#endif
