#include "gconv_test_support.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "icv_host.h"

glibc_cd::glibc_cd(const char *to, const char *from) : cd_(iconv_open(to, from)) {
    if (!ok()) open_errno_ = errno;
}

glibc_cd::~glibc_cd() {
    if (ok()) iconv_close(cd_);
}

call glibc_cd::once(const std::string &in, size_t room) const {
    std::string out(room, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = room;
    errno = 0;
    size_t r = iconv(cd_, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(room - ol);
    return {r, err, out, in.size() - il};
}

call glibc_cd::stream(const std::string &in, size_t cut, size_t room) const {
    std::string out, piece;
    size_t fed = 0, done = 0;
    int skipped_err = 0;
    const size_t ends[] = {cut < in.size() ? cut : in.size(), in.size()};
    for (size_t end : ends) {
        piece.append(in, fed, end - fed);
        fed = end;
        for (;;) {
            std::string chunk(room, '\0');
            char *ip = piece.data(), *op = chunk.data();
            size_t il = piece.size(), ol = room;
            size_t r = iconv(cd_, &ip, &il, &op, &ol);
            const int err = r == static_cast<size_t>(-1) ? errno : 0;
            out.append(chunk, 0, room - ol);
            done += piece.size() - il;
            piece.erase(0, piece.size() - il);
            if (err == E2BIG) continue;
            if (err == EINVAL && end != in.size()) break; // more input may complete it
            if (err == EILSEQ && il == 0) {
                // //IGNORE: illegal input was skipped and the rest converted.
                skipped_err = EILSEQ;
                break;
            }
            if (err != 0) {
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                return {r, err, out, done};
            }
            break;
        }
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return {skipped_err != 0 ? static_cast<size_t>(-1) : 0, skipped_err, out, done};
}

call host_decode(const std::string &in, int flags, const char *from) {
    icv_handle *h = icv_open_in(ICV_TEST_MODULE_DIR, "UCS-4LE", from, flags);
    if (h == nullptr) throw std::runtime_error(icv_last_error());
    std::string out(in.size() * 4 + 64, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = icv_convert(h, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    icv_close(h);
    out.resize(out.size() - ol);
    return {r, err, out, in.size() - il};
}

std::string hex(const std::string &s) {
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        h += b;
    }
    return h;
}
