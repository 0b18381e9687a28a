// Writes the reverse index of CP949 (encodings/cp949_reverse.h), derived from
// the exported table uhang_uni_tbl and the user-defined rows: the build runs
// it, so the index is never checked in and cannot drift from the table.
//
//   derive_cp949_reverse OUTPUT.cpp
//
// Every character the decoder yields (ASCII, the table, the user-defined
// rows) is written back as its code; each value must come from one code only
// and lie in the Basic Multilingual Plane, or nothing is written.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "encodings/cp949_reverse.h"

namespace {

[[noreturn]] void fail(const char *what, unsigned value) {
    std::fprintf(stderr, "derive_cp949_reverse: %s (0x%X)\n", what, value);
    std::exit(1);
}

void put(std::vector<uint16_t> &index, uint32_t value, uint32_t code) {
    if (value == 0 || value >= CP949_REVERSE_LEN) fail("a value is 0 or beyond U+FFFF", value);
    if (index[value] != 0) fail("two codes share a Unicode value", value);
    index[value] = static_cast<uint16_t>(cp949_entry_of_code(code));
}

std::vector<uint16_t> derive() {
    std::vector<uint16_t> index(CP949_REVERSE_LEN, 0);
    for (uint32_t b = 0x01; b < 0x80; ++b)
        put(index, b, b);
    for (size_t i = 0; i < UHANG_UNI_TBL_LEN; ++i)
        put(index, uhang_uni_tbl[i].value, uhang_uni_tbl[i].key);
    for (uint32_t lead : {0xC9u, 0xFEu})
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail)
            put(index, cp949_uda_value(lead, trail), lead << 8 | trail);
    // The bulk run's readers let these through as values, counting on the
    // index to have no code for them (bulk/to_cp949_run.h).
    for (uint32_t v = 0xD800; v <= 0xDFFF; ++v)
        if (index[v] != 0) fail("a surrogate has a code", v);
    for (uint32_t v : {0xFEFFu, 0xFFFEu, 0xFFFFu})
        if (index[v] != 0) fail("a mark or a non-character has a code", v);
    return index;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: derive_cp949_reverse OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<uint16_t> index = derive();
    FILE *f = std::fopen(argv[1], "w");
    if (f == nullptr) fail("cannot write the output", 0);
    std::fprintf(f,
                 "// Derived by tools/derive_cp949_reverse.cpp from uhang_uni_tbl; do not edit.\n"
                 "#include \"encodings/cp949_reverse.h\"\n\n"
                 "// clang-format off\n"
                 "const uint16_t cp949_reverse_index[CP949_REVERSE_LEN] = {\n");
    for (size_t i = 0; i < index.size(); ++i)
        std::fprintf(f, "%s0x%04X,%s", i % 16 == 0 ? "    " : "", index[i],
                     i % 16 == 15 ? "\n" : "");
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) fail("cannot write the output", 0);
    return 0;
}
