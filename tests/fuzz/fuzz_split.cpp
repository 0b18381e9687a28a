// libFuzzer target: any bytes, any behaviour word, split anywhere with any
// output room must give the output, error and offset of one call, through
// the general loop and the module's bound loop at every SIMD level of its
// bulk run.  Build with
// -DICV_BUILD_FUZZ=ON and clang; run build/tests/fuzz/fuzz_split.
#include <cstdint>
#include <cstdlib>

#include "tests/test_support.h"

namespace {

size_t bound(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

// Streams `in` through a fresh handle in pieces of `chunk` bytes with `room`
// bytes of output per call, then flushes.
stream_result run(int flags, const bytes &in, size_t chunk, size_t room, convert_fn fn) {
    iconv_state *cd = _icv_open_attr(flags, nullptr);
    if (cd == reinterpret_cast<iconv_state *>(-1)) std::abort();
    stream_result r = convert_streaming(cd, in, chunk, room, true, fn);
    _icv_close(cd);
    return r;
}

const int words[] = {0,
                     DISCARD_ILLEGAL,
                     REPLACE_ILLEGAL,
                     HEX_ILLEGAL,
                     RESTORE_HEX_ILLEGAL,
                     RESTORE_HEX_NON_ID,
                     RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID,
                     HEX_ILLEGAL | RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID,
                     DISCARD_ILLEGAL | RESTORE_HEX_ILLEGAL,
                     REPLACE_ILLEGAL | RESTORE_HEX_NON_ID};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int flags = words[data[0] % (sizeof words / sizeof words[0])];
    const size_t room = 1 + data[1] % 16;
    const unsigned cut_every = 1 + data[2] % 8;
    const bytes in(data + 3, data + size);
    const stream_result once = run(flags, in, in.size() + 1, in.size() * 24 + 64, _generic_iconv);
    const auto same = [&](const stream_result &r) {
        return r.out == once.out && r.err == once.err && r.offset == once.offset;
    };
    if (!same(run(flags, in, cut_every, room, _generic_iconv))) std::abort();
    for (simd_level level : simd_levels()) {
        const forced_simd_level use(level);
        if (!same(run(flags, in, cut_every, room, bound))) std::abort();
        if (!same(run(flags, in, in.size() + 1, in.size() * 24 + 64, bound))) std::abort();
    }
    return 0;
}
