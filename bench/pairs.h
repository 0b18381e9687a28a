// The conversions measured: every module of the build's list between
// MS-CP949 and a Unicode form, each with the same job named the way the C
// library, ICU and Python name it.
#ifndef ICV_BENCH_PAIRS_H
#define ICV_BENCH_PAIRS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "icv_table.h"

struct conversion_pair {
    const char *module;      // file name in the build's module directory
    const char *glibc_form;  // iconv_open's name for the Unicode side
    const char *icu_form;    // ICU's converter name for it
    const char *python_form; // Python's codec name for it
    bool to_cp949;           // the Unicode form is the source
};

namespace bench_table {
struct names {
    const char *name, *glibc, *icu, *python;
};
#define X(name, aliases, glibc, icu, python) {name, glibc, icu, python},
inline constexpr names encodings[] = {ICV_ENCODINGS(X)};
#undef X
constexpr const names &of(std::string_view name) {
    for (const names &n : encodings)
        if (name == n.name) return n;
    return encodings[0];
}
constexpr bool to_cp949(std::string_view to) {
    return to == "MS-CP949";
}
// The side of a pair that is not MS-CP949.
constexpr const names &form(std::string_view from, std::string_view to) {
    return of(to_cp949(to) ? from : to);
}
} // namespace bench_table

#define X(from, to, id)                                                                            \
    {from "%" to ".so", bench_table::form(from, to).glibc, bench_table::form(from, to).icu,        \
     bench_table::form(from, to).python, bench_table::to_cp949(to)},
inline constexpr conversion_pair pairs[] = {ICV_PAIRS(X)};
#undef X

// The name of a pair's rows: its Unicode form, with "%MS-CP949" after it
// when that form is the source; a pair from WINDOWS-949 as "WINDOWS-949%"
// and its target (a label has no spaces: bench/python_peer.py splits lines
// at them).
inline std::string pair_label(const conversion_pair &p) {
    if (std::string_view(p.module).starts_with("WINDOWS-949%"))
        return "WINDOWS-949%" + std::string(p.glibc_form);
    return p.to_cp949 ? std::string(p.glibc_form) + "%MS-CP949" : std::string(p.glibc_form);
}

// The width of one unit of the Unicode form, which ASCII takes one of.
inline size_t form_unit(const conversion_pair &p) {
    const std::string f = p.glibc_form;
    return f.rfind("UCS-4", 0) == 0 || f.rfind("UTF-32", 0) == 0 ? 4
           : f.rfind("UTF-16", 0) == 0                           ? 2
                                                                 : 1;
}

// Whether the form's text starts with a byte-order mark (UTF-16, UTF-32).
inline bool form_marked(const conversion_pair &p) {
    const std::string f = p.glibc_form;
    return f == "UTF-16" || f == "UTF-32";
}

// Whether a unit of the Unicode form is stored most significant byte first
// (for a marked form, after the mark, in the machine's order).
inline bool form_unit_big(const conversion_pair &p) {
    return std::string(p.glibc_form).ends_with("BE");
}

// glibc knows CP949 as an alias of its UHC converter.
inline constexpr const char *glibc_source = "CP949";
inline constexpr const char *icu_source = "windows-949";

#endif
