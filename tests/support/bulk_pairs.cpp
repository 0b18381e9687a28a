#include "bulk_pairs.h"

#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "bridge/internal_ucs4.h"
#include "bulk/cp949_run.h"
#include "bulk/to_cp949_run.h"
#include "encodings/cp949_reverse.h"
#include "encodings/cp949_utf8.h"
#include "generic_iconv/engine.h"

namespace {

// A module's binding, made the way the modules make theirs.
template <const encoding_desc &To, class Writer>
struct pair_binding : icv::static_binding<cp949_desc_static, To>, cp949_run<Writer> {};

template <const encoding_desc &To, class Writer>
constexpr convert_fn bound = icv::engine<pair_binding<To, Writer>>::convert;

const bulk_pair pairs[] = {
    {"UCS-4LE", ucs4le_desc, bound<ucs4le_desc_static, ucs4_plain_writer<true>>},
    {"UCS-4BE", ucs4be_desc, bound<ucs4be_desc_static, ucs4_plain_writer<false>>},
    {"UTF-16LE", utf16le_desc, bound<utf16le_desc_static, utf16_plain_writer<false>>},
    {"UTF-16BE", utf16be_desc, bound<utf16be_desc_static, utf16_plain_writer<true>>},
    {"UTF-8", utf8_desc, bound<utf8_desc_static, cp949_utf8_writer>},
};

template <const encoding_desc &From, class Reader>
struct to_cp949_binding : icv::static_binding<From, cp949_target_desc_static>,
                          to_cp949_run<Reader> {};

template <const encoding_desc &From, class Reader>
constexpr convert_fn bound_to_cp949 = icv::engine<to_cp949_binding<From, Reader>>::convert;

bytes utf8_form(uint32_t v) {
    unsigned char b[4];
    utf8_put(b, v);
    return bytes(b, b + utf8_len(v));
}
template <bool Big> bytes utf16_form(uint32_t v) {
    unsigned char b[4];
    utf16_put(b, v, Big);
    return bytes(b, b + utf16_len(v));
}
template <bool Little> bytes ucs4_form(uint32_t v) {
    unsigned char b[4];
    ucs4_put_unit(b, v, Little);
    return bytes(b, b + 4);
}
bytes internal_form(uint32_t v) {
    unsigned char b[INTERNAL_UNIT];
    internal_put(b, v);
    return bytes(b, b + INTERNAL_UNIT);
}

const bulk_pair_to_cp949 pairs_to_cp949[] = {
    {"UTF-8", utf8_desc, bound_to_cp949<utf8_desc_static, utf8_plain_reader>, utf8_form},
    {"UTF-16LE", utf16le_desc, bound_to_cp949<utf16le_desc_static, utf16_plain_reader<false>>,
     utf16_form<false>},
    {"UTF-16BE", utf16be_desc, bound_to_cp949<utf16be_desc_static, utf16_plain_reader<true>>,
     utf16_form<true>},
    {"UCS-4LE", ucs4le_desc, bound_to_cp949<ucs4le_desc_static, ucs4_plain_reader<true>>,
     ucs4_form<true>},
    {"UCS-4BE", ucs4be_desc, bound_to_cp949<ucs4be_desc_static, ucs4_plain_reader<false>>,
     ucs4_form<false>},
    // The C library bridge's encoding step, from its pivot form.
    {"INTERNAL", internal_desc_static, bound_to_cp949<internal_desc_static, internal_plain_reader>,
     internal_form},
};

} // namespace

std::span<const bulk_pair> bulk_pairs() {
    return pairs;
}

std::span<const bulk_pair_to_cp949> bulk_pairs_to_cp949() {
    return pairs_to_cp949;
}
