#include "bulk_pairs.h"

#include <cstring>

#include "generic_iconv/engine.h"
#include "icv_bindings.h"

namespace {

// The shipped modules' own bindings from either edition of the code page,
// the ones their sources are made of.
bool from_cp949(const char *from) {
    return std::strcmp(from, "MS-CP949") == 0 || std::strcmp(from, "WINDOWS-949") == 0;
}
#define X(from, to, id, from_desc, to_desc)                                                        \
    {{to, to_desc, icv::engine<icv_pairs::id>::convert, from, from_desc,                           \
      std::strcmp(from, "MS-CP949") == 0 ? to : from " " to},                                      \
     from_cp949(from)},
const struct {
    bulk_pair pair;
    bool from_cp949;
} every_pair[] = {ICV_PAIR_BINDINGS(X)};
#undef X

std::vector<bulk_pair> pairs_from_cp949() {
    std::vector<bulk_pair> out;
    for (const auto &p : every_pair)
        if (p.from_cp949) out.push_back(p.pair);
    return out;
}

} // namespace

std::span<const bulk_pair> bulk_pairs() {
    static const std::vector<bulk_pair> pairs = pairs_from_cp949();
    return pairs;
}
