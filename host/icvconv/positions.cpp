// Lines and columns followed over text in a Unicode form, for the messages
// that name where in the input something was.  A newline unit ends a line;
// a column is a character, which a UTF-8 continuation byte or a UTF-16 low
// surrogate does not start.
#include "icvconv.h"

#include <cstring>
#include <type_traits>

namespace icvconv {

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
        const uint32_t last = unit_value(p + units - 2, 2, form.big_endian);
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
        const uint32_t u = unit_value(p, size, form.big_endian);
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

// The newlines and the starts after the last of them among the units of
// [p, p + end), without vector instructions: the count by a loop the
// compiler vectorizes, then the last line unit by unit.
UnitTally tally_units(const UnicodeForm &form, const unsigned char *p, size_t end) {
    const size_t size = form.unit_size();
    UnitTally t;
    size_t after = 0;
    t.newlines = size == 1   ? newlines<1>(form, p, end, after)
                 : size == 2 ? newlines<2>(form, p, end, after)
                             : newlines<4>(form, p, end, after);
    for (size_t i = after; i < end; i += size)
        t.starts += starts_character(form, p + i, size);
    return t;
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
            const bool newline = unit_value(p + i, size, form.big_endian) == '\n';
            line += newline;
            column = newline ? 1 : column + starts_character(form, p + i, size);
        }
        return;
    }
    // Output runs to gigabytes: the blocks with vector instructions where
    // the processor has them, the rest as the compiler makes of it.
    UnitTally blocks;
    const size_t done = tally_blocks(form, p, end, blocks);
    const UnitTally rest = tally_units(form, p + done, end - done);
    for (const UnitTally &t : {blocks, rest}) {
        line += t.newlines;
        column = t.newlines != 0 ? 1 + t.starts : column + t.starts;
    }
}

} // namespace icvconv
