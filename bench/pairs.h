// The conversions measured: every module of the build's list between an
// edition of the code page (MS-CP949, WINDOWS-949, EUC-KR) and a Unicode
// form, each with the same job named the way the C library, ICU and Python
// name it.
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
    bool to_cp949;           // the Unicode form is the source, the code page the target
    const char *page;        // the code page's name in the list
    const char *glibc_page, *icu_page, *python_page; // and the peers' for it
    bool measured; // between a code page and a form (not a form to itself)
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
constexpr bool is_form(std::string_view name) {
#define X(form, kind, big, marked) name == form ||
    return ICV_UNICODE_FORMS(X) false;
#undef X
}
// Whether the pair writes the code page.
constexpr bool to_cp949(std::string_view to) {
    return !is_form(to);
}
// The side of a pair that is not the code page, and the side that is.
constexpr const names &form(std::string_view from, std::string_view to) {
    return of(to_cp949(to) ? from : to);
}
constexpr const names &page(std::string_view from, std::string_view to) {
    return of(to_cp949(to) ? to : from);
}
} // namespace bench_table

#define X(from, to, id)                                                                            \
    {from "%" to ".so",                                                                            \
     bench_table::form(from, to).glibc,                                                            \
     bench_table::form(from, to).icu,                                                              \
     bench_table::form(from, to).python,                                                           \
     bench_table::to_cp949(to),                                                                    \
     bench_table::page(from, to).name,                                                             \
     bench_table::page(from, to).glibc,                                                            \
     bench_table::page(from, to).icu,                                                              \
     bench_table::page(from, to).python,                                                           \
     bench_table::is_form(from) != bench_table::is_form(to)},
inline constexpr conversion_pair pairs[] = {ICV_PAIRS(X)};
#undef X

// The name of a pair's rows: its Unicode form, with "%MS-CP949" after it
// when that form is the source; a pair of another edition with the
// edition's name before or after the form (a label has no spaces:
// bench/python_peer.py splits lines at them).
inline std::string pair_label(const conversion_pair &p) {
    const std::string form = p.glibc_form, page = p.page;
    if (page != "MS-CP949") return p.to_cp949 ? form + "%" + page : page + "%" + form;
    return p.to_cp949 ? form + "%MS-CP949" : form;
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

// glibc knows CP949 as an alias of its UHC converter.  The inputs are made
// in it, and then read by every edition alike (EUC-KR's left without what
// KS X 1001 lacks).
inline constexpr const char *glibc_source = "CP949";
inline constexpr const char *icu_source = "windows-949";

#endif
