// --dump: one line per 4-byte unit: input offset, code point, and the
// character as UTF-8 (controls spelled out, so the line stays one line);
// one line per hex form of illegal input.
#include "icvconv.h"

#include <cstdio>
#include <cstring>

namespace icvconv {

namespace {

// Writes the UTF-8 form of the scalar value v (below 0x110000) and a NUL.
void utf8(char *g, uint32_t v) {
    if (v < 0x80) {
        *g++ = static_cast<char>(v);
    } else if (v < 0x800) {
        *g++ = static_cast<char>(0xC0 | (v >> 6));
        *g++ = static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        *g++ = static_cast<char>(0xE0 | (v >> 12));
        *g++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        *g++ = static_cast<char>(0x80 | (v & 0x3F));
    } else {
        *g++ = static_cast<char>(0xF0 | (v >> 18));
        *g++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        *g++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        *g++ = static_cast<char>(0x80 | (v & 0x3F));
    }
    *g = '\0';
}

// How the unit is shown in the last column (at most 15 bytes).
void glyph_of(char *glyph, size_t size, uint32_t v) {
    if (v < 0x20) {
        switch (v) {
        case '\t': std::snprintf(glyph, size, "\\t"); break;
        case '\n': std::snprintf(glyph, size, "\\n"); break;
        case '\r': std::snprintf(glyph, size, "\\r"); break;
        default: std::snprintf(glyph, size, "^%c", static_cast<char>(v + 0x40)); break;
        }
    } else if (v == 0x7F) {
        std::snprintf(glyph, size, "^?");
    } else if (v >= 0x80 && v < 0xA0) {
        std::snprintf(glyph, size, "(control)");
    } else if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        std::snprintf(glyph, size, "(invalid)");
    } else {
        utf8(glyph, v);
    }
}

} // namespace

void dump_unit(Writer &w, uint64_t offset, uint32_t v) {
    char glyph[16], code[16], line[64];
    glyph_of(glyph, sizeof glyph, v);
    std::snprintf(code, sizeof code, "U+%04X", v);
    int n = std::snprintf(line, sizeof line, "%10llu  %-8s  %s\n",
                          static_cast<unsigned long long>(offset), code, glyph);
    w.write(line, static_cast<size_t>(n));
}

} // namespace icvconv

namespace icvconv {

// A hex form stands for illegal bytes: one line for it, not one for each of
// its characters.
void dump_hex_form(Writer &w, uint64_t offset, const std::string &form, const std::string &bytes) {
    char head[32];
    int n = std::snprintf(head, sizeof head, "%10llu  ", static_cast<unsigned long long>(offset));
    w.write(head, static_cast<size_t>(n));
    w.write(form + "  (illegal bytes " + bytes + ")\n");
}

} // namespace icvconv
