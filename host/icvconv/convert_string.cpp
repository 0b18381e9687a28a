// --string: each input is read whole and converted in one call of the
// module's string conversion.
#include "icvconv.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace icvconv {

bool Converter::read_whole(int fd, std::vector<char> &data) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
    char chunk[64 * 1024];
    while (true) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            message("%s: read error: %s", label_, std::strerror(errno));
            return false;
        }
        if (n == 0) return true;
        data.insert(data.end(), chunk, chunk + n);
    }
}

Status Converter::convert_string(int fd) {
    std::vector<char> data;
    if (!read_whole(fd, data)) return Status::failed;
    int flags = (opt_.skip_nul ? ICV_SKIP_NUL : 0) |
                (opt_.illegal == Illegal::replace ? ICV_REPLACE_ILLEGAL : 0);
    std::vector<char> out(data.size() * 4 + 64);
    while (true) {
        size_t inlen = data.size(), outlen = out.size();
        size_t r = icv_convert_string(h_, data.data(), &inlen, out.data(), &outlen, flags);
        int err = r == static_cast<size_t>(-1) ? errno : 0;
        // The whole string goes in one call: a full buffer means starting
        // again with a larger one.
        if (err == E2BIG && out.size() < SIZE_MAX / 4) {
            out.resize(out.size() * 2);
            continue;
        }
        // The result counts what the target lacks only on success; after an
        // error the string is searched all the same, as one may come first.
        const bool may_lack = r != static_cast<size_t>(-1) ? r > 0 : err == EILSEQ || err == EINVAL;
        mark_taken_ = source_mark(data.data(), data.size() - inlen);
        if (opt_.non_identical == NonIdentical::stop && may_lack &&
            stopped_at_non_identical(data.data(), data.size() - inlen, 0, out.data(),
                                     out.data() + (out.size() - outlen), r, err))
            return Status::failed;
        if (opt_.non_identical != NonIdentical::stop && may_lack)
            count_non_identical(data.data(), data.size() - inlen, 0, r);
        emit(0, out.data(), out.data() + (out.size() - outlen));
        return string_stopped(err, data, inlen);
    }
}

// Tells how the string conversion ended, `inlen` bytes before the end.
Status Converter::string_stopped(int err, const std::vector<char> &data, size_t inlen) {
    uint64_t at = data.size() - inlen;
    if (err == 0) {
        // A NUL ends a string; say so rather than lose the rest quietly.
        if (inlen > 0 && !opt_.silent)
            message("%s: warning: the string ended at the NUL at byte offset %llu; %zu "
                    "bytes were not converted (--skip-nul converts past it)",
                    label_, static_cast<unsigned long long>(at), inlen);
        return Status::ok;
    }
    if (err == EILSEQ)
        report_illegal(at, data.data() + at, inlen);
    else if (err == EINVAL)
        report_incomplete(at);
    else
        report_failure(at, err);
    return Status::failed;
}

} // namespace icvconv
