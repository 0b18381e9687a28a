// The options of parallel runs and trees, and what they cannot go with.
#include "icvconv.h"

#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace icvconv {

namespace {

// The cores this process may run on (its affinity mask, as taskset and
// container limits set it).
unsigned usable_cores() {
    cpu_set_t set;
    // The call fails when the kernel's mask is larger than the fixed cpu_set_t, so a failure here
    // falls through to the count of online cores.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; the result is then 1, so a job count of 0 never comes
    // out of here.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool names_stdin(const Options &o) {
    for (const char *f : o.files)
        if (std::strcmp(f, "-") == 0) return true;
    return false;
}

// Called only when at least one of the two tree options is set, which is why a message may name
// --output-dir whenever in_place is false.
void check_tree(const Options &o) {
    if (o.in_place && o.output_dir != nullptr)
        usage_error("--in-place and --output-dir cannot be combined");
    if (o.output != nullptr || o.check || o.dump)
        usage_error("--%s writes a file for each input; it cannot be combined with -o, --check "
                    "or --dump",
                    o.in_place ? "in-place" : "output-dir");
    if (o.files.empty() || names_stdin(o))
        usage_error("--%s needs the files or directories to convert (not standard input)",
                    o.in_place ? "in-place" : "output-dir");
}

} // namespace

void check_parallel(Options &o) {
    if (o.jobs == 0) o.jobs = usable_cores();
    const bool tree = o.in_place || o.output_dir != nullptr;
    if (tree) check_tree(o);
    if (o.recursive && !tree) usage_error("-r needs --in-place or --output-dir");
    if ((o.dereference || o.binary) && !tree)
        usage_error("-L and --binary need --in-place or --output-dir");
    // "-o -" counts as standard output: with --report=json it is refused, while "-o out.txt"
    // passes. --check is exempt because its JSON lines take the place of its text report.
    const bool text_on_stdout =
        !tree && !o.check && (o.output == nullptr || std::strcmp(o.output, "-") == 0);
    if (o.json_report && text_on_stdout)
        usage_error("--report=json is written to standard output; the text then needs -o, "
                    "--in-place or --output-dir");
}

} // namespace icvconv
