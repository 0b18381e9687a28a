// Writes the reverse index of an edition of CP949 (encodings/cp949_reverse.h
// for MS-CP949, windows949_target.h and euckr_target.h for the others),
// derived from that edition's own decoder: its reader and its mapping, run
// over every byte and every pair of bytes.  The build runs it, so an index
// is never checked in and cannot drift from the table or from the
// differences an edition states over it.
//
//   derive_cp949_reverse EDITION OUTPUT.cpp    (EDITION: MS-CP949, WINDOWS-949, EUC-KR)
//
// Every character the decoder yields is written back as its code; each
// value must come from one code only and lie in the Basic Multilingual
// Plane, or nothing is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encodings/cp949_reverse.h"
#include "encodings/euckr_target.h"
#include "encodings/windows949_target.h"

namespace {

struct edition {
    const char *name;
    const encoding_desc &desc; // the decoder
    const char *index;         // the symbol written
    const char *header;        // which declares it
};
const edition editions[] = {
    {"MS-CP949", cp949_desc_static, "cp949_reverse_index", "encodings/cp949_reverse.h"},
    {"WINDOWS-949", windows949_desc_static, "windows949_reverse_index",
     "encodings/windows949_target.h"},
    {"EUC-KR", euckr_desc_static, "euckr_reverse_index", "encodings/euckr_target.h"},
};

[[noreturn]] void fail(const char *what, unsigned value) {
    std::fprintf(stderr, "derive_cp949_reverse: %s (0x%X)\n", what, value);
    std::exit(1);
}

// The value the decoder gives the `len` bytes at `in` when they are one
// character of exactly that length, else 0.
uint32_t decoded(const encoding_desc &d, const unsigned char *in, size_t len) {
    iconv_state st{};
    uint32_t inc = 0, ucs4 = 0;
    size_t ucs4_len = 0;
    const int n = d.read_char(&st, in, len, &inc);
    if (st.error != 0 || n != static_cast<int>(len)) return 0;
    if (d.inc_to_ucs4(&ucs4, &ucs4_len, inc) <= 0 || ucs4_len != sizeof(uint32_t)) return 0;
    return ucs4;
}

void put(std::vector<uint16_t> &index, uint32_t value, uint32_t code) {
    if (value >= CP949_REVERSE_LEN) fail("a value is beyond U+FFFF", value);
    if (index[value] != 0) fail("two codes share a Unicode value", value);
    index[value] = static_cast<uint16_t>(cp949_entry_of_code(code));
}

std::vector<uint16_t> derive(const encoding_desc &d) {
    std::vector<uint16_t> index(CP949_REVERSE_LEN, 0);
    // NUL has no entry: the conversion loop writes it itself.
    for (uint32_t first = 0x01; first <= 0xFF; ++first)
        for (uint32_t second = 0; second <= (first < 0x80 ? 0 : 0xFF); ++second) {
            const unsigned char in[2] = {static_cast<unsigned char>(first),
                                         static_cast<unsigned char>(second)};
            const size_t len = first < 0x80 ? 1 : 2;
            if (const uint32_t value = decoded(d, in, len); value != 0)
                put(index, value, len == 1 ? first : first << 8 | second);
        }
    // The bulk run's readers let these through as values, counting on the
    // index to have no code for them (bulk/to_cp949_run.h).
    for (uint32_t v = 0xD800; v <= 0xDFFF; ++v)
        if (index[v] != 0) fail("a surrogate has a code", v);
    for (uint32_t v : {0xFEFFu, 0xFFFEu, 0xFFFFu})
        if (index[v] != 0) fail("a mark or a non-character has a code", v);
    return index;
}

void write(const edition &e, const std::vector<uint16_t> &index, const char *path) {
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) fail("cannot write the output", 0);
    std::fprintf(f,
                 "// Derived by tools/derive_cp949_reverse.cpp from %s's decoder; do not edit.\n"
                 "#include \"%s\"\n\n"
                 "// clang-format off\n"
                 "const uint16_t %s[CP949_REVERSE_LEN] = {\n",
                 e.name, e.header, e.index);
    for (size_t i = 0; i < index.size(); ++i)
        std::fprintf(f, "%s0x%04X,%s", i % 16 == 0 ? "    " : "", index[i],
                     i % 16 == 15 ? "\n" : "");
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) fail("cannot write the output", 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3)
        for (const edition &e : editions)
            if (std::strcmp(argv[1], e.name) == 0) {
                write(e, derive(e.desc), argv[2]);
                return 0;
            }
    std::fprintf(stderr, "usage: derive_cp949_reverse MS-CP949|WINDOWS-949|EUC-KR OUTPUT.cpp\n");
    return 2;
}
