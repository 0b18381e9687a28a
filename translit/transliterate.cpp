// The transliteration library's one entry, as the modules call it: a
// character MS-CP949 lacks becomes the characters of its stand-in.
#include <stddef.h>
#include <stdint.h>

#include "translit/translit_table.h"

namespace {

using icv_translit::stand_in;

const stand_in *find(uint32_t code) {
    const stand_in *lo = icv_translit::stand_ins;
    const stand_in *hi = lo + icv_translit::stand_in_count;
    while (lo < hi) {
        const stand_in *mid = lo + (hi - lo) / 2;
        if (mid->code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo != icv_translit::stand_ins + icv_translit::stand_in_count && lo->code == code
               ? lo
               : nullptr;
}

} // namespace

// `out` has room for eight values; no stand-in is longer (the generator
// leaves longer ones out).  Only a single character is transliterated: a
// sequence of several values is declined.
extern "C" __attribute__((visibility("default"))) int
transliterate(uint32_t *out, size_t *out_len, const uint32_t *in, size_t in_len) {
    if (in_len != sizeof *in) return 0;
    const stand_in *s = find(*in);
    if (s == nullptr) return 0;
    for (uint16_t i = 0; i < s->len; ++i)
        out[i] = icv_translit::stand_in_pool[s->first + i];
    *out_len = s->len * sizeof *out;
    return 1;
}
