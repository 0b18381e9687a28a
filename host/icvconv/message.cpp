// Messages on standard error, all in one form.
#include "icvconv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace icvconv {

const char *const prog = "icvconv";

void message(const char *fmt, ...) {
    clear_progress_line();
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

[[noreturn]] void usage_error(const char *fmt, ...) {
    clear_progress_line();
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
