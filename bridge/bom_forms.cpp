#include "bridge/bom_forms.h"

#include <cstring>
#include <string_view>

#include "icv_bindings.h"

namespace bridge {
namespace {

// The C library writes these forms in the machine's byte order, and the
// mark (U+FEFF) in the same order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::string_view MARK16{"\xFF\xFE", 2}, MARK32{"\xFF\xFE\0\0", 4};
constexpr const char *UTF16_BASE = "UTF-16LE";
#else
constexpr std::string_view MARK16{"\xFE\xFF", 2}, MARK32{"\0\0\xFE\xFF", 4};
constexpr const char *UTF16_BASE = "UTF-16BE";
#endif

// A form as a direct step that exists without the mark (the pivot form has
// the units of UTF-32 in the machine's order; the code page has no value
// that UCS-2 lacks, so UNICODE is UTF-16 here).
direction marked(const char *from, const char *to, const char *base, std::string_view mark) {
    const direction *d = find_direction(from, base);
    // Without its base a form is left out (a name no one gives).
    if (d == nullptr) return {"", "", 0, 0, 0, 0, nullptr};
    direction m = *d;
    m.to = to;
    m.mark = mark;
    return m;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ICV_UTF32LE_FORM(name) marked(name, "UTF-32LE", "INTERNAL", {}),
#else
#define ICV_UTF32LE_FORM(name)
#endif

// Made when the module is loaded, from the table of directions (a constant),
// and never changed: the forms for each byte encoding of the list.
#define X(name, desc, target)                                                                      \
    marked(name, "UTF-16", UTF16_BASE, MARK16), marked(name, "UTF-32", "INTERNAL", MARK32),        \
        marked(name, "UNICODE", "ISO-10646/UCS2", MARK16), ICV_UTF32LE_FORM(name)
const direction forms[] = {ICV_BYTE_ENCODINGS(X)};
#undef X
#undef ICV_UTF32LE_FORM

bool mark_written(const chain &c) {
    return c.data->__statep->__count != 0;
}

} // namespace

const direction *find_marked_direction(const char *from, const char *to) {
    for (const direction &d : forms)
        if (converts_between(d, from, to)) return &d;
    return nullptr;
}

int convert_after_mark(const chain &c, const direction &d, const unsigned char **inptrp,
                       const unsigned char *inend, unsigned char **outbufstart) {
    if (mark_written(c)) return convert_and_pass(c, d, inptrp, inend, outbufstart);
    // These forms end a chain: a step after them would read the pivot
    // form, which the step to it gives more cheaply.
    if (!(c.data->__flags & __GCONV_IS_LAST) && outbufstart == nullptr)
        return __GCONV_ILLEGAL_DESCRIPTOR;
    unsigned char **const out = outbufstart != nullptr ? outbufstart : &c.data->__outbuf;
    unsigned char *const at = *out;
    // Every character takes at least the mark's size: with less room
    // nothing is written and the mark waits.
    if (static_cast<size_t>(c.data->__outbufend - at) < d.mark.size())
        return convert_and_pass(c, d, inptrp, inend, outbufstart);
    std::memcpy(at, d.mark.data(), d.mark.size());
    *out = at + d.mark.size();
    const int status = convert_and_pass(c, d, inptrp, inend, outbufstart);
    if (*out == at + d.mark.size() && status != __GCONV_FULL_OUTPUT) {
        *out = at; // no character: the mark waits for the first one
        return status;
    }
    c.data->__statep->__count = 1; // cleared by the end-of-input and reset calls
    return status;
}

} // namespace bridge
