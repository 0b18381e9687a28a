// libFuzzer target: any bytes, any behaviour word, through any module of the
// list, split anywhere with any output room, must give the output, error and
// offset of one call, through both the module's bound loop and the general
// one; and the same pair's bulk run compiled in here, at every SIMD level (a
// loaded module runs only the processor's best).  Build with -DICV_BUILD_FUZZ=ON and clang; run
// build/tests/fuzz/fuzz_split.
#include <cstdint>
#include <cstdlib>

#include "encodings/MS-CP949.h"
#include "tests/support/bulk_pairs.h"
#include "tests/support/module_list.h"
#include "tests/test_support.h"

namespace {

// Streams `in` through a fresh handle of the module in pieces of `chunk`
// bytes with `room` bytes of output per call, then flushes.
stream_result run(const loaded_module &m, int flags, const bytes &in, size_t chunk, size_t room,
                  convert_fn fn) {
    iconv_state *cd = m.open_attr(flags, nullptr);
    if (cd == ICV_OPEN_FAILED) std::abort();
    stream_result r = convert_streaming(cd, in, chunk, room, true, fn);
    m.close(cd);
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
    if (size < 4) return 0;
    const std::vector<loaded_module> &mods = all_modules();
    const loaded_module &m = mods[data[0] % mods.size()];
    const int flags = words[data[1] % (sizeof words / sizeof words[0])];
    const size_t room = 1 + data[2] % 16;
    const unsigned cut_every = 1 + data[3] % 8;
    const bytes in(data + 4, data + size);
    const stream_result once = run(m, flags, in, in.size() + 1, in.size() * 24 + 64, m.generic);
    for (convert_fn fn : {m.iconv, m.generic}) {
        const stream_result split = run(m, flags, in, cut_every, room, fn);
        if (split.out != once.out || split.err != once.err || split.offset != once.offset)
            std::abort();
    }
    for (const bulk_pair &p : bulk_pairs()) {
        if (m.from != p.from_name || m.to != p.name) continue;
        for (simd_level level : simd_levels()) {
            const forced_simd_level use(level);
            state st(p.from, p.to, flags);
            const stream_result split =
                convert_streaming(st.get(), in, cut_every, room, true, p.bound);
            if (split.out != once.out || split.err != once.err || split.offset != once.offset)
                std::abort();
        }
    }
    return 0;
}
