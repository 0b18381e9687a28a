// Messages on standard error, all in one form.
#include "icvconv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace icvconv {

const char *const prog = "icvconv";

namespace {

thread_local std::string *captured = nullptr;
thread_local bool captured_only = false;

} // namespace

MessageCapture::MessageCapture(std::string *into, bool quiet)
    : prev_into_(captured), prev_quiet_(captured_only) {
    captured = into;
    captured_only = quiet;
}

MessageCapture::~MessageCapture() {
    captured = prev_into_;
    captured_only = prev_quiet_;
}

void replay_messages(const std::string &lines) {
    if (captured != nullptr) captured->append(lines);
    if (!captured_only) std::fputs(lines.c_str(), stderr);
}

void message(const char *fmt, ...) {
    char fixed[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(fixed, sizeof fixed, fmt, ap);
    va_end(ap);
    std::string line = std::string(prog) + ": ";
    if (n >= 0 && static_cast<size_t>(n) < sizeof fixed) {
        line += fixed;
    } else if (n >= 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        big.resize(static_cast<size_t>(n));
        line += big;
    }
    replay_messages(line + "\n");
}

[[noreturn]] void usage_error(const char *fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", prog);
    std::exit(exit_usage);
}

std::string or_list(const std::vector<std::string_view> &names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

} // namespace icvconv
