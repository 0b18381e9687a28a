/*
 * Converts strings with the C library's iconv, to give the tests its results to compare with. The
 * descriptor is opened by the constructor and closed by the destructor; once and stream both reset
 * it before they return, so one object serves many conversions without carrying state over. They
 * report errno and the bytes consumed, while peer_convert gives the output or nothing.
 */
#include "c_iconv.h"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "fail.h"

glibc_cd::glibc_cd(const char *to, const char *from) : cd_(iconv_open(to, from)) {
    if (!ok()) open_errno_ = errno;
}

glibc_cd::~glibc_cd() {
    if (ok()) iconv_close(cd_);
}

call glibc_cd::once(const std::string &in, size_t room) const {
    // Left unset: a call writes into a room far larger than its output.
    const std::unique_ptr<char[]> buf(new char[room]);
    char *ip = const_cast<char *>(in.data()), *op = buf.get();
    size_t il = in.size(), ol = room;
    errno = 0;
    size_t r = iconv(cd_, &ip, &il, &op, &ol);
    // Read before the reset call below, which may set errno itself.
    const int err = r == FAIL ? errno : 0;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return {r, err, std::string(buf.get(), room - ol), in.size() - il};
}

call glibc_cd::stream(const std::string &in, size_t cut, size_t room) const {
    std::string out, piece;
    size_t fed = 0, done = 0;
    int skipped_err = 0;
    // A cut at or past the end makes both ends equal: with 5 bytes and a cut of 9 they are 5 and
    // 5, and the second round adds nothing.
    const size_t ends[] = {cut < in.size() ? cut : in.size(), in.size()};
    for (size_t end : ends) {
        piece.append(in, fed, end - fed);
        fed = end;
        for (;;) {
            std::string chunk(room, '\0');
            char *ip = piece.data(), *op = chunk.data();
            size_t il = piece.size(), ol = room;
            size_t r = iconv(cd_, &ip, &il, &op, &ol);
            const int err = r == FAIL ? errno : 0;
            out.append(chunk, 0, room - ol);
            done += piece.size() - il;
            // The unread tail stays, so a character split by the cut is completed by the next
            // append.
            piece.erase(0, piece.size() - il);
            // Goes on with a fresh chunk; room must hold the longest output of one character, or
            // nothing would move.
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
    return {skipped_err != 0 ? FAIL : 0, skipped_err, out, done};
}

std::optional<std::string> peer_convert(const char *to, const char *from, const std::string &in) {
    const glibc_cd peer(to, from);
    if (!peer.ok()) throw std::runtime_error("glibc iconv_open failed");
    iconv_t cd = peer.get();
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Writes out what the converter still holds; without it a stateful target could lose its
    // ending.
    if (r != FAIL) r = iconv(cd, nullptr, nullptr, &op, &ol);
    if (r == FAIL) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}
