// Buffered writing to the output descriptor.
#include "icvconv.h"

#include <cerrno>

#include <unistd.h>

namespace icvconv {

namespace {

// Gathers small writes in a 64 KiB buffer bound for the descriptor, or appends straight to a
// string when one was given; once a write fails, later output is dropped and flush() returns
// false.
constexpr size_t capacity = 64 * 1024;

} // namespace

Writer::Writer(int fd) : fd_(fd) {
    buf_.reserve(capacity);
}

Writer::Writer(std::string *memory) : fd_(-1), memory_(memory) {
    buf_.reserve(capacity);
}

void Writer::write(const char *p, size_t n) {
    if (memory_ != nullptr) {
        memory_->append(p, n);
        return;
    }
    if (n >= capacity) {
        // Bytes already buffered must go out first, or this large block would overtake them.
        flush();
        raw_write(p, n);
        return;
    }
    if (buf_.size() + n > capacity) flush();
    buf_.insert(buf_.end(), p, p + n);
}

bool Writer::flush() {
    if (!buf_.empty()) raw_write(buf_.data(), buf_.size());
    buf_.clear();
    return error_ == 0;
}

void Writer::raw_write(const char *p, size_t n) {
    while (n > 0 && error_ == 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        // A write may take fewer bytes than asked, so the loop resumes after them.
        p += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace icvconv
