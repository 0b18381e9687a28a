// The Unicode forms icvconv reads its own output in (for --dump and for the
// line and column of a message) and writes into (what stands for illegal
// input it handles itself).  Output of a module is well formed, so reading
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

uint32_t unit_at(const unsigned char *p, size_t size, bool big_endian) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(p[big_endian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    return v;
}

void put_unit(uint32_t v, size_t size, bool big_endian, std::string &out) {
    for (size_t i = 0; i < size; ++i) {
        size_t shift = 8 * (big_endian ? size - 1 - i : i);
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

size_t utf8_length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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
        uint32_t u = unit_at(p, 2, big_endian);
        if (u < 0xD800 || u > 0xDBFF) {
            cp = u;
            return 2;
        }
        if (n < 4) return 0;
        cp = 0x10000 + ((u - 0xD800) << 10) + (unit_at(p + 2, 2, big_endian) - 0xDC00);
        return 4;
    }
    case utf32:
        if (n < 4) return 0;
        cp = unit_at(p, 4, big_endian);
        return 4;
    }
    return 0;
}

void UnicodeForm::append_ascii(std::string_view text, std::string &out) const {
    const size_t size = unit_size();
    for (char c : text)
        put_unit(static_cast<unsigned char>(c), size, big_endian, out);
}

namespace {

// The bytes at the start of [p, p + n) that hold whole characters: a
// module's output is cut only after a whole one, but a caller's piece may
// end inside one.
size_t whole_length(const UnicodeForm &form, const unsigned char *p, size_t n) {
    switch (form.kind) {
    case UnicodeForm::utf8: {
        size_t lead = n;
        while (lead > 0 && n - lead < 4 && (p[lead - 1] & 0xC0) == 0x80)
            --lead;
        if (lead == 0) return 0;
        return utf8_length(p[lead - 1]) > n - (lead - 1) ? lead - 1 : n;
    }
    case UnicodeForm::utf16: {
        const size_t units = n - n % 2;
        if (units == 0) return 0;
        const uint32_t last = unit_at(p + units - 2, 2, form.big_endian);
        return last >= 0xD800 && last <= 0xDBFF ? units - 2 : units;
    }
    case UnicodeForm::utf32: return n - n % 4;
    }
    return 0;
}

// Whether the unit at p, of `size` bytes, starts a character.
bool starts_character(const UnicodeForm &form, const unsigned char *p, size_t size) {
    if (form.kind == UnicodeForm::utf8) return (p[0] & 0xC0) != 0x80;
    if (form.kind == UnicodeForm::utf16) {
        const uint32_t u = unit_at(p, size, form.big_endian);
        return u < 0xDC00 || u > 0xDFFF;
    }
    return true;
}

// The newlines among the units of `Size` bytes in [p, p + end), and the
// offset just past the last of them (0 when there is none): counted by a
// loop the compiler vectorizes, as output runs to gigabytes.
template <size_t Size>
uint64_t newlines(const UnicodeForm &form, const unsigned char *p, size_t end, size_t &after) {
    using unit =
        std::conditional_t<Size == 1, uint8_t, std::conditional_t<Size == 2, uint16_t, uint32_t>>;
    unsigned char form_of_newline[Size] = {};
    form_of_newline[form.big_endian ? Size - 1 : 0] = '\n';
    unit newline, u;
    std::memcpy(&newline, form_of_newline, Size);
    uint64_t count = 0;
    for (size_t i = 0; i < end; i += Size) {
        std::memcpy(&u, p + i, Size);
        count += u == newline;
    }
    after = 0;
    for (size_t i = end; count != 0 && i >= Size; i -= Size) {
        std::memcpy(&u, p + i - Size, Size);
        if (u == newline) {
            after = i;
            break;
        }
    }
    return count;
}

constexpr size_t short_piece = 16;

// For a short piece of UTF-8 without a newline: adds its characters, the
// bytes that are no continuation bytes, to `column`; false, with nothing
// done, when the piece holds a newline.  No step depends on the one before.
bool utf8_columns(const unsigned char *p, size_t n, uint64_t &column) {
    size_t continuations = 0;
    bool newline = false;
    for (size_t i = 0; i < n; ++i) {
        continuations += (p[i] & 0xC0) == 0x80;
        newline |= p[i] == '\n';
    }
    if (newline) return false;
    column += n - continuations;
    return true;
}

} // namespace

void Position::advance(const UnicodeForm &form, const char *begin, size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(begin);
    const size_t size = form.unit_size();
    const size_t end = whole_length(form, p, n);
    // Text between illegal sequences comes in pieces of a character or two,
    // where setting up the counting loops costs more than a plain walk.
    if (end <= short_piece && size == 1 && utf8_columns(p, end, column)) return;
    if (end <= short_piece) {
        for (size_t i = 0; i < end; i += size) {
            const bool newline = unit_at(p + i, size, form.big_endian) == '\n';
            line += newline;
            column = newline ? 1 : column + starts_character(form, p + i, size);
        }
        return;
    }
    size_t after = 0;
    const uint64_t lines = size == 1   ? newlines<1>(form, p, end, after)
                           : size == 2 ? newlines<2>(form, p, end, after)
                                       : newlines<4>(form, p, end, after);
    if (lines != 0) {
        line += lines;
        column = 1;
    }
    for (size_t i = after; i < end; i += size)
        column += starts_character(form, p + i, size);
}

} // namespace icvconv
