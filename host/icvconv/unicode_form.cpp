// The Unicode forms icvconv reads its own output in (for --dump; the line
// and column of a message are followed in positions.cpp) and writes into
// (what stands for illegal input it handles itself).  Output of a module is well formed, so reading
// it needs no checks beyond having the whole character.
#include "icvconv.h"
#include "icv_table.h"

#include <cstring>
#include <type_traits>

namespace icvconv {

namespace {

#define X(name, kind, big_endian, marked) {name, UnicodeForm::kind, big_endian, marked},
constexpr UnicodeForm forms[] = {ICV_UNICODE_FORMS(X)};
#undef X

void put_unit(uint32_t v, size_t size, bool big_endian, std::string &out) {
    for (size_t i = 0; i < size; ++i) {
        size_t shift = 8 * (big_endian ? size - 1 - i : i);
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

} // namespace

const UnicodeForm *unicode_form(const char *codeset) {
    for (const UnicodeForm &f : forms)
        if (std::strcmp(f.name, codeset) == 0) return &f;
    return nullptr;
}

std::string unicode_form_names() {
    std::vector<std::string_view> names;
    for (const UnicodeForm &f : forms)
        names.push_back(f.name);
    return or_list(names);
}

size_t UnicodeForm::decode(const char *begin, size_t n, uint32_t &cp) const {
    const auto *p = reinterpret_cast<const unsigned char *>(begin);
    switch (kind) {
    case utf8: {
        size_t len = utf8_length(p[0]);
        if (n < len) return 0;
        static constexpr unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        cp = p[0] & lead_mask[len];
        for (size_t i = 1; i < len; ++i)
            cp = cp << 6 | (p[i] & 0x3F);
        return len;
    }
    case utf16: {
        if (n < 2) return 0;
        uint32_t u = unit_value(p, 2, big_endian);
        if (u < 0xD800 || u > 0xDBFF) {
            cp = u;
            return 2;
        }
        if (n < 4) return 0;
        cp = 0x10000 + ((u - 0xD800) << 10) + (unit_value(p + 2, 2, big_endian) - 0xDC00);
        return 4;
    }
    case utf32:
        if (n < 4) return 0;
        cp = unit_value(p, 4, big_endian);
        return 4;
    }
    return 0;
}

void UnicodeForm::append_ascii(std::string_view text, std::string &out) const {
    const size_t size = unit_size();
    for (char c : text)
        put_unit(static_cast<unsigned char>(c), size, big_endian, out);
}

} // namespace icvconv
