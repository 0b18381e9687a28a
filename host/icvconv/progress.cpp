// The progress line: bytes done, total and rate of a large regular input
// file, redrawn in place on standard error at most five times a second.
#include "icvconv.h"

#include <cstdio>
#include <ctime>

#include <sys/stat.h>

namespace icvconv {

namespace {

// Regular files at least this large get a progress line on a terminal.
constexpr uint64_t progress_threshold = 8 * 1024 * 1024;

// Whether a progress line stands on the terminal now; any message first
// clears it, or the message would start in the middle of the line.
bool line_shown = false;

void erase_line() {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

void Progress::start(bool allowed, int fd, const char *label) {
    active_ = false;
    struct stat st;
    if (!allowed || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < progress_threshold)
        return;
    active_ = true;
    shown_ = false;
    total_ = static_cast<uint64_t>(st.st_size);
    label_ = label;
    start_ = now_seconds();
    last_ = -1;
    update(0);
}

void Progress::update(uint64_t done) {
    if (!active_) return;
    double t = now_seconds();
    if (last_ >= 0 && t - last_ < 0.2) return;
    last_ = t;
    constexpr double mib = 1024.0 * 1024.0;
    double elapsed = t - start_;
    char rate[64] = "";
    if (elapsed > 0.05)
        std::snprintf(rate, sizeof rate, ", %.1f MiB/s", static_cast<double>(done) / mib / elapsed);
    std::fprintf(stderr, "\r%s: %s: %.1f MiB of %.1f MiB (%d%%)%s\033[K", prog, label_.c_str(),
                 static_cast<double>(done) / mib, static_cast<double>(total_) / mib,
                 static_cast<int>(total_ ? done * 100 / total_ : 100), rate);
    std::fflush(stderr);
    shown_ = line_shown = true;
}

// Only a line this one drew is removed: the converters of a parallel run's
// workers have none, and leave the writing thread's line alone.
void Progress::finish() {
    if (active_ && shown_ && line_shown) {
        erase_line();
        line_shown = false;
    }
    shown_ = false;
    active_ = false;
}

void clear_progress_line() {
    if (!line_shown) return;
    erase_line();
    line_shown = false;
}

} // namespace icvconv
