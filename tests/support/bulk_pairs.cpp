#include "bulk_pairs.h"

#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "bulk/cp949_run.h"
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

} // namespace

std::span<const bulk_pair> bulk_pairs() {
    return pairs;
}
