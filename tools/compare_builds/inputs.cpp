#include "inputs.h"

#include <cstdint>
#include <string>

namespace cmp {
namespace {

using bytes = std::vector<unsigned char>;

const char HEX[] = "0123456789ABCDEFabcdefG";

// "IL--XX" or "NI--XX", sometimes cut short or with a digit that is none.
std::string hex_form(rng &r) {
    std::string s = r.chance(50) ? "IL--" : "NI--";
    s += HEX[r.below(sizeof HEX - 1)];
    s += HEX[r.below(sizeof HEX - 1)];
    if (r.chance(20)) s.resize(r.below(static_cast<uint32_t>(s.size())));
    return s;
}

uint8_t any_of(rng &r, std::initializer_list<uint8_t> v) {
    return v.begin()[r.below(v.size())];
}

// A CP949 trail byte: the extension rows' ranges or the upper half.
uint8_t trail(rng &r, bool extension) {
    if (!extension) return static_cast<uint8_t>(r.range(0xA1, 0xFE));
    switch (r.below(3)) {
    case 0: return static_cast<uint8_t>(r.range(0x41, 0x5A));
    case 1: return static_cast<uint8_t>(r.range(0x61, 0x7A));
    default: return static_cast<uint8_t>(r.range(0x81, 0xFE));
    }
}

void cp949_piece(rng &r, bytes &out) {
    switch (r.below(12)) {
    case 0:
    case 1: out.push_back(static_cast<uint8_t>(r.below(0x80))); break;
    case 2: out.push_back(any_of(r, {0x00, '?', 'I', 'L', '-', 'N', '0', 'F', '\n'})); break;
    case 3:
    case 4:
        out.push_back(static_cast<uint8_t>(r.range(0xA1, 0xFE))), out.push_back(trail(r, 0));
        break;
    case 5:
        out.push_back(static_cast<uint8_t>(r.range(0x81, 0xC6))), out.push_back(trail(r, 1));
        break;
    case 6:
        // The rows the editions of the code page read differently.
        if (r.chance(25)) {
            out.push_back(0xA2), out.push_back(any_of(r, {0xE6, 0xE7, 0xE8}));
            break;
        }
        out.push_back(any_of(r, {0xC9, 0xFE})), out.push_back(trail(r, r.chance(30)));
        break;
    case 7: out.push_back(any_of(r, {0x80, 0xFF, 0xC9, 0xFE, 0xA0})); break;
    case 8: out.push_back(static_cast<uint8_t>(r.range(0x81, 0xFE))); break; // a lone lead byte
    case 9: out.push_back(static_cast<uint8_t>(r.next())); break;
    default: {
        std::string s = hex_form(r);
        out.insert(out.end(), s.begin(), s.end());
    }
    }
}

// A code point: characters CP949 has and lacks, the private use area,
// surrogates, non-characters, byte-order marks, values beyond Unicode.
uint32_t code_point(rng &r) {
    switch (r.below(14)) {
    case 0:
    case 1: return r.below(0x80);
    case 2: return r.range(0xAC00, 0xD7A3);
    case 3: return r.range(0x4E00, 0x9FFF);
    case 4: return r.range(0x3000, 0x33FF);
    case 5: return r.range(0xFF00, 0xFFEF);
    case 6: return r.range(0x80, 0x2FFF);
    case 7: return r.chance(10) ? (r.chance(50) ? 0x20AC : 0xAE) : r.range(0xE000, 0xF8FF);
    case 8: return r.range(0xD800, 0xDFFF);
    case 9: return r.chance(25) ? 0xFEFF : r.chance(50) ? 0xFFFE : 0xFFFF;
    case 10: return r.range(0x10000, 0x10FFFF);
    case 11: return r.chance(50) ? r.range(0x110000, 0x7FFFFFFF) : static_cast<uint32_t>(r.next());
    default: return r.range(0x1100, 0x11FF);
    }
}

// UTF-8 of any value up to 31 bits, surrogates included: what a careless
// encoder writes, so that the reader sees well-formed and ill-formed alike.
void utf8_of(uint32_t c, bytes &out) {
    if (c < 0x80) return out.push_back(static_cast<uint8_t>(c));
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    out.push_back(static_cast<uint8_t>(lead[n] | (c >> (6 * (n - 1)))));
    for (int i = n - 2; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> (6 * i)) & 0x3F)));
}

void utf8_broken(rng &r, bytes &out) {
    switch (r.below(5)) {
    case 0: out.push_back(static_cast<uint8_t>(r.range(0x80, 0xBF))); break; // stray continuation
    case 1: out.insert(out.end(), {0xC0, static_cast<uint8_t>(r.range(0x80, 0xBF))}); break;
    case 2: out.insert(out.end(), {0xE0, 0x80, static_cast<uint8_t>(r.range(0x80, 0xBF))}); break;
    case 3: out.push_back(static_cast<uint8_t>(r.range(0xF5, 0xFF))); break;
    default: { // a sequence cut short
        bytes whole;
        utf8_of(r.range(0x800, 0x10FFFF), whole);
        out.insert(out.end(), whole.begin(), whole.begin() + 1 + r.below(whole.size() - 1));
    }
    }
}

void unit(uint32_t v, int size, bool big, bytes &out) {
    for (int i = 0; i < size; ++i) {
        int shift = 8 * (big ? size - 1 - i : i);
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// One value in a Unicode form, whatever it is: a surrogate or a value
// beyond U+10FFFF goes out as it stands (two units in UTF-16 above U+FFFF,
// the low 16 bits beyond U+10FFFF).
void put_char(uint32_t c, form f, bytes &out) {
    switch (f) {
    case form::utf8: return utf8_of(c, out);
    case form::ucs4le:
    case form::ucs4be: return unit(c, 4, f == form::ucs4be, out);
    default: {
        bool big = f == form::utf16be;
        if (c < 0x10000 || c > 0x10FFFF) return unit(c & 0xFFFF, 2, big, out);
        unit(0xD800 + ((c - 0x10000) >> 10), 2, big, out);
        unit(0xDC00 + ((c - 0x10000) & 0x3FF), 2, big, out);
    }
    }
}

void unicode_piece(rng &r, form f, bytes &out) {
    if (r.chance(8)) {
        for (char ch : hex_form(r))
            put_char(static_cast<unsigned char>(ch), f, out);
        return;
    }
    if (r.chance(4)) return out.push_back(static_cast<uint8_t>(r.next())); // a stray byte
    put_char(code_point(r), f, out);
    if (f == form::utf8 && r.chance(8)) utf8_broken(r, out);
}

} // namespace

bool form_of(std::string_view name, form *f) {
    static const struct {
        const char *name;
        form f;
    } names[] = {
        {"MS-CP949", form::cp949},
        {"UHC", form::cp949},
        {"WINDOWS-949", form::cp949},
        {"EUC-KR", form::cp949},
        {"ICV-EUC-KR", form::cp949},
        {"UTF-8", form::utf8},
        {"ISO-10646/UTF8", form::utf8},
        {"UTF-16LE", form::utf16le},
        {"UTF-16BE", form::utf16be},
        // The C library's UTF-16 without a byte-order mark, its UCS-2 and
        // WCHAR_T are in the machine's order (little-endian where this runs).
        {"UTF-16", form::utf16le},
        {"UTF-32", form::ucs4le},
        {"UCS-4LE", form::ucs4le},
        {"UCS-4BE", form::ucs4be},
        {"UCS-4", form::ucs4be},
        {"WCHAR_T", form::ucs4le},
        {"UCS-2", form::utf16le},
        {"ISO-10646/UCS2", form::utf16le},
    };
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    for (const auto &n : names)
        if (name == n.name) return *f = n.f, true;
    return false;
}

namespace {

// The sweep's characters of case `index`: two CP949 codes (126 leads by 190
// trails, from 0x8141) or four code points.
void sweep(form f, unsigned long index, bytes &out) {
    constexpr unsigned long CODES = 126 * 190, PER_CASE = 2;
    static_assert(CODES <= PER_CASE * SWEEP_CASES);
    if (f == form::cp949) {
        for (unsigned long k = 0; k < PER_CASE; ++k) {
            unsigned long code = (index % SWEEP_CASES + k * SWEEP_CASES) % CODES;
            out.push_back(static_cast<uint8_t>(0x81 + code / 190));
            out.push_back(static_cast<uint8_t>(0x41 + code % 190));
        }
        return;
    }
    for (unsigned long k = 0; k < 4; ++k)
        put_char(((index % SWEEP_CASES) + k * SWEEP_CASES) & 0xFFFF, f, out);
}

} // namespace

std::vector<unsigned char> random_input(rng &r, form f, unsigned long index) {
    bytes out;
    // Mostly short, now and then long enough for the bulk runs.
    uint32_t pieces = r.chance(85) ? r.below(16) : r.range(16, 200);
    if (f != form::cp949 && r.chance(15)) put_char(r.chance(70) ? 0xFEFF : 0xFFFE, f, out);
    uint32_t sweep_at = r.below(pieces + 1);
    for (uint32_t i = 0; i <= pieces; ++i) {
        if (i == sweep_at) sweep(f, index, out);
        if (i == pieces) break;
        if (f == form::cp949)
            cp949_piece(r, out);
        else
            unicode_piece(r, f, out);
    }
    if (f != form::cp949 && r.chance(10)) out.push_back(static_cast<uint8_t>(r.next()));
    return out;
}

} // namespace cmp
