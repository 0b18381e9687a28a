// --check: every input is read and converted, no text is written, and each
// illegal sequence, and each character the target lacks, is reported where
// it is.  It goes on past bad inputs and
// inputs that cannot be read, and sums up at the end.
#include "icvconv.h"

#include <string>

#include <unistd.h>

namespace icvconv {

namespace {

struct Tally {
    uint64_t files = 0, ok = 0, bad = 0, unreadable = 0, sequences = 0;
    uint64_t lacking = 0, characters = 0; // files with characters the target lacks
};

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The files with characters the target lacks are named only when there
// are any: most targets lack none.
std::string summary(const Tally &t, const char *to) {
    std::string lacking;
    if (t.lacking > 0)
        lacking = std::to_string(t.lacking) + " with characters " + to + " lacks (" +
                  plural(t.characters, "character", "characters") + "), ";
    return plural(t.files, "file", "files") + " checked: " + std::to_string(t.ok) + " ok, " +
           std::to_string(t.bad) + " with illegal input (" +
           plural(t.sequences, "sequence", "sequences") + "), " + lacking +
           std::to_string(t.unreadable) + " could not be read\n";
}

} // namespace

int check_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                 Writer &report) {
    Tally t;
    for (const Input &in : inputs(o)) {
        if (report.error() != 0) break; // reported by the caller
        ++t.files;
        int fd = open_input(in, closed);
        if (fd < 0) {
            ++t.unreadable;
            continue;
        }
        const std::string label = in.label();
        Status st = conv.convert_fd(fd, label.c_str());
        if (!in.is_stdin) close(fd);
        if (st != Status::ok) {
            ++t.unreadable;
        } else if (conv.illegal_count() == 0 && conv.non_identical_count() == 0) {
            report.write(label + ": ok\n");
            ++t.ok;
        } else {
            t.bad += conv.illegal_count() > 0;
            t.sequences += conv.illegal_count();
            t.lacking += conv.non_identical_count() > 0;
            t.characters += conv.non_identical_count();
        }
    }
    report.write(summary(t, o.to));
    return t.bad == 0 && t.lacking == 0 && t.unreadable == 0 ? exit_ok : exit_failure;
}

} // namespace icvconv
