#include "directions.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "bridge/bom_forms.h"
#include "bridge/internal_ucs4.h"
#include "bridge/pair_step.h"
#include "icv_bindings.h"

namespace icv_pairs {
// The C library's pivot form, written and read by the bridge's own writer
// and reader.
template <> struct writer_of<internal_desc_static> { using type = internal_plain_writer; };
template <> struct reader_of<internal_desc_static> { using type = internal_plain_reader; };
} // namespace icv_pairs

namespace bridge {
namespace {

template <const encoding_desc &Dst> using writer_of = typename icv_pairs::writer_of<Dst>::type;
template <const encoding_desc &Src> using reader_of = typename icv_pairs::reader_of<Src>::type;

// Both directions go through the modules' own bulk runs: decoding with the
// target's plain writer, encoding with the pivot form's plain reader.
template <const encoding_desc &Src, const encoding_desc &Dst> struct bulk_of {
    using type = icv::bulk_run<Src, Dst, writer_of<Dst>, reader_of<Src>>;
};

// A fresh state for one run: nothing of it outlives the call.  Most calls
// hold nothing but plain characters, so the bulk run goes first on its
// own, and the engine (which would start with the same run) is set up only
// for what it leaves: the result depends on nothing but the position.
template <const encoding_desc &Src, const encoding_desc &Dst>
int convert(const unsigned char **in, const unsigned char *inend, unsigned char **out,
            unsigned char *outend, int flags, tally *t) {
    using bulk = typename bulk_of<Src, Dst>::type;
    iconv_state st{};
    st.from_enc = &Src;
    st.to_enc = &Dst;
    // A pair without a bulk run is the engine's steps alone.
    if constexpr (requires(icv::in_cursor i, icv::out_cursor o) { bulk::run(&st, i, o); }) {
        icv::in_cursor i{*in, static_cast<size_t>(inend - *in)};
        icv::out_cursor o{*out, static_cast<size_t>(outend - *out)};
        bulk::run(&st, i, o);
        *in = i.ptr;
        *out = o.ptr;
        if (i.left == 0) return __GCONV_EMPTY_INPUT;
    }
    return convert_pair<Src, Dst, bulk>(&st, in, inend, out, outend, flags, t);
}

// A character of a byte encoding of the list (an edition of CP949) is one
// or two bytes; every value it has is below U+10000, so a target form of it
// takes from an ASCII byte's form up to the longest form below U+10000.
constexpr int CP949_MAX = 2;
constexpr int UNIT = static_cast<int>(INTERNAL_UNIT);

template <const encoding_desc &From, const encoding_desc &To>
constexpr direction decoding(const char *from, const char *to) {
    using W = writer_of<To>;
    return {from,
            to,
            1,
            CP949_MAX,
            static_cast<int>(W::ascii_unit),
            static_cast<int>(W::max_bmp_len),
            convert<From, To>};
}

// For each byte encoding: the pivot form both ways, through which the C
// library chains its own steps; and direct decoding steps to the Unicode
// forms that programs use most, which save the C library's second pass.
// There are no direct encoding steps: the C library tells a step of
// //TRANSLIT only when the step reads the pivot form.  The names are the C
// library's own.
template <const encoding_desc &From, const encoding_desc &Target>
constexpr auto directions_of(const char *name) {
#define X(form, desc) decoding<From, desc>(name, form),
    return std::array {
        decoding<From, internal_desc_static>(name, "INTERNAL"),
            direction{
                "INTERNAL", name, UNIT, UNIT, 1, CP949_MAX, convert<internal_desc_static, Target>},
            ICV_GCONV_FORMS(X)
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // On this machine the pivot form has the bytes of UCS-4LE.
            decoding<From, internal_desc_static>(name, "UCS-4LE"),
            // The C library's UCS-2 is in the machine's order, and every value
            // of CP949 is one unit of it, the unit UTF-16 writes.
            decoding<From, utf16le_desc_static>(name, "ISO-10646/UCS2"),
#else
                decoding<From, utf16be_desc_static>(name, "ISO-10646/UCS2"),
#endif
    };
#undef X
}

#define X(name, desc, target) directions_of<desc, target>(name),
constexpr auto directions_by_encoding = std::array{ICV_BYTE_ENCODINGS(X)};
#undef X

// Equal up to case and trailing slashes.
bool same_name(const char *given, const char *ours) {
    size_t n = std::strlen(given);
    while (n > 0 && given[n - 1] == '/')
        --n;
    return n == std::strlen(ours) && strncasecmp(given, ours, n) == 0;
}

// The optional configuration that takes over the C library's CP949 names
// registers this module under UHC, the name those names resolve to: the
// code page as Windows reads it, as the C library's own converter reads it.
// A name the C library has for its own converter (EUC-KR) is registered as
// ICV-NAME.
const char *canonical(const char *name) {
    if (same_name(name, "UHC")) return "WINDOWS-949";
    return strncasecmp(name, "ICV-", 4) == 0 ? name + 4 : name;
}

} // namespace

bool converts_between(const direction &d, const char *from, const char *to) {
    return same_name(canonical(from), d.from) && same_name(canonical(to), d.to);
}

const direction *find_direction(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return nullptr;
    for (const auto &directions : directions_by_encoding)
        for (const direction &d : directions)
            if (converts_between(d, from, to)) return &d;
    return find_marked_direction(from, to);
}

} // namespace bridge
