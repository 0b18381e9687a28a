// The inputs the command line names, and opening each in turn.
#include "icvconv.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace icvconv {

std::vector<Input> inputs(const Options &o) {
    std::vector<Input> out;
    bool stdin_named = false;
    for (const char *name : o.files) {
        const bool is_stdin = std::strcmp(name, "-") == 0;
        // Standard input is read to its end the first time.
        if (is_stdin && stdin_named) continue;
        stdin_named = stdin_named || is_stdin;
        out.push_back({name, is_stdin, is_stdin ? "(standard input)" : quoted_name(name)});
    }
    return out;
}

int open_input(const Input &in, const StandardDescriptors &closed) {
    if (in.is_stdin) {
        if (!closed.in) return STDIN_FILENO;
        message("%s: read error: %s", in.label(), std::strerror(EBADF));
        return -1;
    }
    int fd = open(in.name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) message("cannot open input file %s: %s", in.label(), std::strerror(errno));
    return fd;
}

} // namespace icvconv
