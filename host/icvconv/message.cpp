// Messages on standard error, all in one form.
#include "icvconv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace icvconv {

// Writes messages to standard error, or to a string while a MessageCapture is in force on the
// calling thread. message() formats a line and, under a capture, passes it to replay_messages(),
// which appends it and prints it too unless the capture is quiet. usage_error() ignores captures
// and exits.
const char *const prog = "icvconv";

namespace {

thread_local std::string *captured = nullptr;
thread_local bool captured_only = false;

} // namespace

// Captures nest, so they must end in reverse order on their own thread; only the innermost
// receives text.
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
    if (captured_only) return;
    clear_progress_line();
    std::fputs(lines.c_str(), stderr);
}

// Without a capture the line goes straight out, allocating nothing, so
// that "out of memory" can still be said.
void message(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (captured == nullptr) {
        clear_progress_line();
        std::fprintf(stderr, "%s: ", prog);
        std::vfprintf(stderr, fmt, ap);
        std::fputc('\n', stderr);
        va_end(ap);
        return;
    }
    va_list again;
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // One extra byte holds the terminator, popped below: "abc" gives n = 3, size 4, then 3. A
    // formatting error leaves empty text.
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.pop_back();
    replay_messages(std::string(prog) + ": " + text + "\n");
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
        // Three names give "a, b or c".
        out += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

} // namespace icvconv
