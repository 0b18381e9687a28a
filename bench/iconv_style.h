// The module and the C library share the iconv(3) calling convention, so
// they share the loop that drives them.
#ifndef ICV_BENCH_ICONV_STYLE_H
#define ICV_BENCH_ICONV_STYLE_H

#include <algorithm>
#include <cerrno>

#include "converter.h"

inline constexpr size_t iconv_failed = static_cast<size_t>(-1);

template <class Handle, class Fn>
bool iconv_style_convert(Fn fn, Handle h, std::string_view in, size_t chunk, unsigned char *out,
                         size_t room, const sink &s) {
    char *inp = const_cast<char *>(in.data());
    const char *const end = in.data() + in.size();
    while (inp != end) {
        size_t inleft = std::min(chunk, static_cast<size_t>(end - inp));
        const char *const before = inp;
        char *outp = reinterpret_cast<char *>(out);
        size_t outleft = room;
        const size_t r = fn(h, &inp, &inleft, &outp, &outleft);
        const int err = errno;
        s.take(s.ctx, out, room - outleft);
        if (r == iconv_failed && err != E2BIG && err != EINVAL) return false;
        // A call that neither reads nor writes would repeat for ever: a
        // character cut short by the end of the input, or no room at all.
        if (inp == before && outleft == room) return false;
    }
    char *outp = reinterpret_cast<char *>(out);
    size_t outleft = room;
    if (fn(h, nullptr, nullptr, &outp, &outleft) == iconv_failed) return false;
    s.take(s.ctx, out, room - outleft);
    return true;
}

template <class Handle, class Fn>
bool iconv_style_one(Fn fn, Handle h, std::string_view in, unsigned char *out, size_t room,
                     size_t *produced) {
    char *inp = const_cast<char *>(in.data());
    size_t inleft = in.size();
    char *outp = reinterpret_cast<char *>(out);
    size_t outleft = room;
    const size_t r = fn(h, &inp, &inleft, &outp, &outleft);
    *produced = room - outleft;
    return r != iconv_failed && inleft == 0;
}

#endif
