// Run by the build: writes the layouts of the CP949 mapping that the
// conversion path reads, derived from the exported table (uhang_uni_tbl,
// linked in) by the reader's own rules in MS-CP949.h, so that the byte
// classes and the user-defined rows are stated only there.
//
//   cp949_derive CHAR_INDEX.cpp UTF8_FORMS.cpp
//
// CHAR_INDEX.cpp defines cp949_char_index, UTF8_FORMS.cpp cp949_utf8_form.
// Exit status 0, or 1 when the table breaks the reader's rules or a file
// cannot be written.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_utf8.h"

namespace {

struct mapping {
    std::vector<uint16_t> by_code = std::vector<uint16_t>(0x10000); // lead * 256 + trail -> value
    bool ok = true;
};

// The table by code, each entry checked against the reader's rules: a code
// that the reader would not read, or one in a user-defined row, would be
// lost here without a word.
mapping table_by_code() {
    mapping m;
    for (size_t i = 0; i < UHANG_UNI_TBL_LEN; ++i) {
        const cp949_mapping_entry &e = uhang_uni_tbl[i];
        const uint32_t lead = e.key >> 8, trail = e.key & 0xFF;
        if (e.key > 0xFFFF || !cp949_is_lead(lead) || !cp949_trail_ok(lead, trail) ||
            cp949_is_uda_lead(lead) || e.value == 0 || e.value > 0xFFFF || m.by_code[e.key] != 0) {
            std::fprintf(stderr, "cp949_derive: entry %zu (0x%04X) breaks the reader's rules\n", i,
                         static_cast<unsigned>(e.key));
            m.ok = false;
        }
        m.by_code[e.key & 0xFFFF] = static_cast<uint16_t>(e.value);
    }
    return m;
}

// The value of the two-byte character that `lead`, 0x80 or above, and
// `trail` make, or 0.
uint32_t pair_value(const mapping &m, uint32_t lead, uint32_t trail) {
    if (!cp949_is_lead(lead) || !cp949_trail_ok(lead, trail)) return 0;
    if (cp949_is_uda_lead(lead)) return cp949_uda_value(lead, trail);
    return m.by_code[lead << 8 | trail];
}

// A character's UTF-8 form as cp949_utf8_form holds it; 0 for no character.
uint32_t utf8_form(uint32_t value) {
    if (value == 0) return 0;
    unsigned char bytes[4] = {};
    utf8_put(bytes, value);
    const uint32_t len = static_cast<uint32_t>(utf8_len(value));
    uint32_t form = len << 24;
    for (uint32_t k = 0; k < len; ++k)
        form |= uint32_t{bytes[k]} << (8 * k);
    return form;
}

// `values` as a C array initialiser, `per_line` a line, in braces every
// `per_row` (0: one dimension).
void put_values(FILE *f, const std::vector<uint32_t> &values, const char *format, size_t per_line,
                size_t per_row) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (per_row != 0 && i % per_row == 0) std::fputs("{\n", f);
        std::fprintf(f, format, static_cast<unsigned>(values[i]));
        std::fputs((i + 1) % per_line == 0 ? ",\n" : ",", f);
        if (per_row != 0 && (i + 1) % per_row == 0) std::fputs("},\n", f);
    }
}

bool write_char_index(const char *path, const mapping &m) {
    std::vector<uint32_t> chars;
    for (uint32_t second = 0; second < CP949_CHAR_BYTES; ++second)
        for (uint32_t first = 0; first < CP949_CHAR_BYTES; ++first)
            chars.push_back(first < 0x80 ? first : pair_value(m, first, second));
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::fputs("// Written by cp949_derive from uhang_uni_tbl when the project is built.\n"
               "#include \"encodings/MS-CP949.h\"\n\n"
               "const uint16_t cp949_char_index[CP949_CHAR_BYTES][CP949_CHAR_BYTES] = {\n",
               f);
    put_values(f, chars, "0x%04X", 16, CP949_CHAR_BYTES);
    std::fputs("};\n", f);
    return std::fclose(f) == 0;
}

bool write_utf8_forms(const char *path, const mapping &m) {
    std::vector<uint32_t> forms;
    for (uint32_t i = 0; i < CP949_UTF8_ASCII_BASE; ++i)
        forms.push_back(utf8_form(pair_value(m, 0x80 | i >> 8, i & 0xFF)));
    for (uint32_t b = 0; b < 0x80; ++b)
        forms.push_back(utf8_form(b));
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::fputs("// Written by cp949_derive from uhang_uni_tbl when the project is built.\n"
               "#include \"encodings/cp949_utf8.h\"\n\n"
               "const uint32_t cp949_utf8_form[CP949_UTF8_FORMS] = {\n",
               f);
    put_values(f, forms, "0x%08X", 8, 0);
    std::fputs("};\n", f);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: cp949_derive CHAR_INDEX.cpp UTF8_FORMS.cpp\n", stderr);
        return 1;
    }
    const mapping m = table_by_code();
    if (!m.ok) return 1;
    for (int i = 1; i < 3; ++i)
        if (!(i == 1 ? write_char_index(argv[i], m) : write_utf8_forms(argv[i], m))) {
            std::fprintf(stderr, "cp949_derive: cannot write %s\n", argv[i]);
            return 1;
        }
    return 0;
}
