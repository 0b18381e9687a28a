// libFuzzer target: any bytes, any behaviour word, split anywhere with any
// output room must give the output, error and offset of one call, through
// both the module's bound loop and the general one.  Build with
// -DICV_BUILD_FUZZ=ON and clang; run build/tests/fuzz/fuzz_split.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "generic_iconv/generic_iconv.h"

namespace {

using convert_fn = size_t (*)(iconv_state *, char **, size_t *, char **, size_t *);

size_t bound(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

struct outcome {
    std::vector<unsigned char> out;
    int err = 0;
    size_t offset = 0;
};

// Feeds `in` cut at `cuts`, with `room` bytes per call, the way a streaming
// host does; then flushes.
outcome run(int flags, const std::vector<unsigned char> &in, const std::vector<size_t> &cuts,
            size_t room, convert_fn fn) {
    outcome r;
    iconv_state *cd = _icv_open_attr(flags, nullptr);
    if (cd == reinterpret_cast<iconv_state *>(-1)) std::abort();
    std::vector<unsigned char> buf;
    size_t start = 0, carried_from = 0;
    for (size_t ci = 0; ci <= cuts.size(); ++ci) {
        size_t end = ci < cuts.size() ? cuts[ci] : in.size();
        if (end < start) continue;
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data())) + carried_from;
        size_t il = end - carried_from;
        size_t cur = room;
        while (il > 0) {
            buf.assign(cur, 0);
            char *op = reinterpret_cast<char *>(buf.data());
            size_t ol = cur, before = il;
            size_t ret = fn(cd, &ip, &il, &op, &ol);
            int e = errno;
            r.out.insert(r.out.end(), buf.begin(), buf.begin() + (cur - ol));
            r.offset += before - il;
            if (ret != static_cast<size_t>(-1)) break;
            if (e == E2BIG) {
                cur = (before == il && ol == cur) ? cur * 2 : room;
                continue;
            }
            if (e == EINVAL && end < in.size()) break;
            r.err = e;
            _icv_close(cd);
            return r;
        }
        carried_from = end - il;
        start = end;
    }
    size_t cur = room;
    for (;;) {
        buf.assign(cur, 0);
        char *op = reinterpret_cast<char *>(buf.data());
        size_t ol = cur;
        size_t ret = fn(cd, nullptr, nullptr, &op, &ol);
        r.out.insert(r.out.end(), buf.begin(), buf.begin() + (cur - ol));
        if (ret != static_cast<size_t>(-1)) break;
        cur *= 2;
    }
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
    std::vector<unsigned char> in(data + 3, data + size);
    std::vector<size_t> cuts;
    for (size_t c = cut_every; c < in.size(); c += cut_every)
        cuts.push_back(c);

    const outcome once = run(flags, in, {}, in.size() * 24 + 64, _generic_iconv);
    for (convert_fn fn : {bound, _generic_iconv}) {
        const outcome split = run(flags, in, cuts, room, fn);
        if (split.out != once.out || split.err != once.err || split.offset != once.offset)
            std::abort();
    }
    return 0;
}
