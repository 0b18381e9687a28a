// The converters, each in a file of its own.
#ifndef ICV_BENCH_PEERS_H
#define ICV_BENCH_PEERS_H

#include "converter.h"

// A module loaded with dlopen, as a host loads it: the benchmark measures the
// shipped shared object, not a statically linked copy.  Nothing when the
// file does not exist (a module not built yet); any other failure is fatal.
struct module_entry_points;
std::shared_ptr<const module_entry_points> load_module(const std::string &path);
converter_ptr open_module(std::shared_ptr<const module_entry_points> m);

converter_ptr open_glibc(const char *to, const char *from);
// The C library's whole-string conversion, for making inputs.
std::optional<std::string> glibc_recode(const char *to, const char *from, std::string_view in);

// Nothing when the benchmark was built without ICU.
converter_ptr open_icu(const char *to, const char *from);

// encoding_rs, from UTF-8 or UTF-16LE to CP949 only ("CP949", the C
// library's names); nothing for any other pair or when the benchmark was
// built without it.
converter_ptr open_encoding_rs(const char *to, const char *from);

#endif
