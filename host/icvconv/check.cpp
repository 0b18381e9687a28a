// --check: every input is read and converted, no text is written, and each
// illegal sequence, and each character the target lacks, is reported where
// it is.  It goes on past bad inputs and
// inputs that cannot be read, and sums up at the end.
#include "icvconv.h"

#include <string>

#include <unistd.h>

namespace icvconv {

namespace {

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void CheckTally::add(Writer &report, const std::string &label, bool readable, Status st,
                     uint64_t illegal, uint64_t non_id) {
    ++files;
    if (!readable || st != Status::ok) {
        ++unreadable;
    } else if (illegal == 0 && non_id == 0) {
        report.write(label + ": ok\n");
        ++ok;
    } else {
        bad += illegal > 0;
        sequences += illegal;
        lacking += non_id > 0;
        characters += non_id;
    }
}

// The files with characters the target lacks are named only when there
// are any: most targets lack none.
std::string CheckTally::summary(const char *to) const {
    std::string lacks;
    if (lacking > 0)
        lacks = std::to_string(lacking) + " with characters " + to + " lacks (" +
                plural(characters, "character", "characters") + "), ";
    return plural(files, "file", "files") + " checked: " + std::to_string(ok) + " ok, " +
           std::to_string(bad) + " with illegal input (" +
           plural(sequences, "sequence", "sequences") + "), " + lacks + std::to_string(unreadable) +
           " could not be read\n";
}

int CheckTally::status() const {
    return bad == 0 && lacking == 0 && unreadable == 0 ? exit_ok : exit_failure;
}

int check_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                 Writer &report) {
    CheckTally t;
    for (const Input &in : inputs(o)) {
        if (report.error() != 0) break; // reported by the caller
        int fd = open_input(in, closed);
        if (fd < 0) {
            t.add(report, in.label(), false, Status::failed, 0, 0);
            continue;
        }
        const std::string label = in.label();
        Status st = conv.convert_fd(fd, label.c_str());
        if (!in.is_stdin) close(fd);
        t.add(report, label, true, st, conv.illegal_count(), conv.non_identical_count());
    }
    report.write(t.summary(o.to));
    return t.status();
}

} // namespace icvconv
