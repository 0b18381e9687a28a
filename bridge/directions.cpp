#include "directions.h"

#include <strings.h>

#include <cstring>

#include "bridge/internal_ucs4.h"
#include "bridge/pair_step.h"
#include "encodings/MS-CP949.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_reverse.h"

namespace bridge {
namespace {

// Plain CP949: ASCII other than NUL, and pairs that make a character by the
// reader's own test.
[[gnu::always_inline]] inline int cp949_plain(const unsigned char *p, size_t left, uint32_t *ucs4) {
    if (p[0] < 0x80) {
        *ucs4 = p[0];
        return p[0] != 0;
    }
    if (left < 2) return 0;
    *ucs4 = cp949_char_value(p[0], p[1]);
    return *ucs4 != 0 ? 2 : 0;
}

// Every unit of the pivot form other than NUL is a plain character.
[[gnu::always_inline]] inline int internal_plain(const unsigned char *p, size_t left,
                                                 uint32_t *ucs4) {
    if (left < INTERNAL_UNIT) return 0;
    std::memcpy(ucs4, p, INTERNAL_UNIT);
    return *ucs4 != 0 && *ucs4 <= INTERNAL_MAX ? static_cast<int>(INTERNAL_UNIT) : 0;
}

// CP949 writes ASCII other than NUL as itself, the inverse of what its
// reader does with those bytes; the reverse index says the same, but a
// lookup per byte is what plain text would otherwise pay.
[[gnu::always_inline]] inline int cp949_ascii(uint32_t ucs4, unsigned char *o, size_t left) {
    if (ucs4 - 1 >= 0x7F || left == 0) return 0;
    *o = static_cast<unsigned char>(ucs4);
    return 1;
}

template <const encoding_desc &Dst> constexpr plain_write_fn shortcut_of() {
    if constexpr (&Dst == &cp949_target_desc_static)
        return cp949_ascii;
    else
        return nullptr;
}

template <const encoding_desc &Src> constexpr plain_read_fn plain_reader_of() {
    if constexpr (&Src == &cp949_desc_static)
        return cp949_plain;
    else
        return internal_plain;
}

// A fresh state for one run: nothing of it outlives the call.
template <const encoding_desc &Src, const encoding_desc &Dst>
int convert(const unsigned char **in, const unsigned char *inend, unsigned char **out,
            unsigned char *outend, int flags, tally *t) {
    iconv_state st{};
    st.from_enc = &Src;
    st.to_enc = &Dst;
    return convert_pair<Src, Dst, plain_reader_of<Src>(), shortcut_of<Dst>()>(&st, in, inend, out,
                                                                              outend, flags, t);
}

// A CP949 character is one or two bytes; every value it has is below
// U+10000, so three bytes of UTF-8 and one unit of UTF-16.
constexpr int CP949_MAX = 2;
constexpr int UNIT = static_cast<int>(INTERNAL_UNIT);

template <const encoding_desc &To> constexpr direction decoding(const char *to, int min, int max) {
    return {"MS-CP949", to, 1, CP949_MAX, min, max, convert<cp949_desc_static, To>};
}

// The pivot form both ways, through which the C library chains its own
// steps; and direct decoding steps to the Unicode forms that programs use
// most, which save the C library's second pass.  There are no direct
// encoding steps: the C library tells a step of //TRANSLIT only when the
// step reads the pivot form.  The names are the C library's own.
constexpr direction directions[] = {
    decoding<internal_desc_static>("INTERNAL", UNIT, UNIT),
    {"INTERNAL", "MS-CP949", UNIT, UNIT, 1, CP949_MAX,
     convert<internal_desc_static, cp949_target_desc_static>},
    decoding<utf8_desc_static>("ISO-10646/UTF8", 1, 3),
    decoding<utf16le_desc_static>("UTF-16LE", 2, 2),
    decoding<utf16be_desc_static>("UTF-16BE", 2, 2),
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // On this machine the pivot form has the bytes of UCS-4LE.
    decoding<internal_desc_static>("UCS-4LE", UNIT, UNIT),
#endif
};

// Equal up to case and trailing slashes.
bool same_name(const char *given, const char *ours) {
    size_t n = std::strlen(given);
    while (n > 0 && given[n - 1] == '/')
        --n;
    return n == std::strlen(ours) && strncasecmp(given, ours, n) == 0;
}

// The optional configuration that takes over the C library's CP949 names
// registers this module under UHC, the name those names resolve to.
const char *canonical(const char *name) {
    return same_name(name, "UHC") ? "MS-CP949" : name;
}

} // namespace

const direction *find_direction(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return nullptr;
    for (const direction &d : directions)
        if (same_name(canonical(from), d.from) && same_name(canonical(to), d.to)) return &d;
    return nullptr;
}

} // namespace bridge
