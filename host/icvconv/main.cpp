// icvconv: converts files with an icv module, in the manner of iconv(1).
#include "icvconv.h"
#include "parallel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace icvconv {

icv_handle *open_handle(const Options &o) {
    return o.module_dir ? icv_open_in(o.module_dir, o.to, o.from, o.flags())
                        : icv_open(o.to, o.from, o.flags());
}

namespace {

icv_handle *open_converter(const Options &o) {
    icv_handle *h = open_handle(o);
    if (h != nullptr) return h;
    if (errno == ENOENT) {
        const std::string why = icv_last_error(), hint = did_you_mean(o);
        message("conversion from '%s' to '%s' is not supported (%s; '%s -l' lists the modules)%s%s",
                o.from, o.to, why.c_str(), prog, hint.empty() ? "" : ": ", hint.c_str());
    } else
        message("cannot convert from '%s' to '%s': %s", o.from, o.to, icv_last_error());
    return nullptr;
}

// What became of the illegal input and of the characters the target lacks
// in one file, for the lines at the end.
struct Handled {
    std::string label;
    uint64_t count;
    uint64_t non_id;
    std::string first_non_id;
};

const char *non_identical_fate(NonIdentical n, bool one) {
    switch (n) {
    case NonIdentical::discard: return "dropped";
    case NonIdentical::hex: return one ? "written as a hex form" : "written as hex forms";
    case NonIdentical::translit:
        return "transliterated, or replaced with '?' where no equivalent is known";
    default: return "replaced with '?'";
    }
}

void report_handled(const Options &o, const std::vector<Handled> &handled) {
    for (const Handled &h : handled) {
        const bool one = h.count == 1;
        const char *how = o.illegal == Illegal::discard   ? "dropped"
                          : o.illegal == Illegal::replace ? "replaced with '?'"
                          : one                           ? "written as a hex form"
                                                          : "written as hex forms";
        if (h.count > 0)
            message("%s: %llu illegal %s %s", h.label.c_str(),
                    static_cast<unsigned long long>(h.count), one ? "sequence" : "sequences", how);
        if (h.non_id > 0)
            message("%s: %llu %s %s lacks %s %s; %s %s", h.label.c_str(),
                    static_cast<unsigned long long>(h.non_id),
                    h.non_id == 1 ? "character" : "characters", o.to,
                    h.non_id == 1 ? "was" : "were",
                    non_identical_fate(o.non_identical, h.non_id == 1),
                    h.non_id == 1 ? "it is" : "the first is", h.first_non_id.c_str());
    }
}

// Converts every input in turn.  An input that cannot be opened is skipped
// (the status tells); an error inside an input stops, as its output ends
// where the error is.
int convert_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                   Writer &writer, std::vector<Handled> &handled) {
    int status = exit_ok;
    const std::vector<Input> in = inputs(o);
    for (size_t i = 0; i < in.size(); ++i) {
        int fd = open_input(in[i], closed);
        if (fd < 0) {
            status = exit_failure;
            if (in[i].is_stdin) break; // a read error, like one inside a file
            continue;
        }
        if (o.dump && o.files.size() > 1) {
            std::string head = std::string(i ? "\n" : "") + "==> " +
                               (in[i].is_stdin ? "standard input" : in[i].label()) + " <==\n";
            writer.write(head);
        }
        Status st = conv.convert_fd(fd, in[i].label());
        if (!in[i].is_stdin) close(fd);
        if (conv.illegal_count() > 0 || conv.non_identical_count() > 0)
            handled.push_back({in[i].label(), conv.illegal_count(), conv.non_identical_count(),
                               conv.first_non_identical()});
        if (st != Status::ok) return exit_failure;
        if (writer.error() != 0) break;
    }
    return status;
}

// --dump reads the output; only a Unicode form will do, which the module's
// file name tells once aliases are resolved.  --check follows positions in
// the output or, for the characters a target lacks, in the input: one of
// them must be a Unicode form.
void require_unicode_target(const Options &o, icv_handle *h) {
    if (!o.dump && !o.check) return;
    const char *from = nullptr, *to = nullptr;
    if (icv_codesets(h, &from, &to) == 0 &&
        (unicode_form(to) != nullptr || (o.check && unicode_form(from) != nullptr)))
        return;
    icv_close(h);
    usage_error("--%s reads the output as Unicode (%s); it cannot be used with -t %s",
                o.dump ? "dump" : "check", unicode_form_names().c_str(), o.to);
}

int run_check(const Options &o, const StandardDescriptors &closed, icv_handle *h) {
    if (o.jobs > 1 || o.json_report) {
        const int status = check_parallel_inputs(o, closed, h);
        icv_close(h);
        return status;
    }
    Writer report(STDOUT_FILENO);
    int status;
    {
        Converter conv(o, h, report);
        status = check_inputs(o, closed, conv, report);
    }
    icv_close(h);
    if (!report.flush()) {
        message("write error: %s", std::strerror(report.error()));
        return exit_failure;
    }
    return status;
}

int run(int argc, char **argv) {
    StandardDescriptors closed = open_standard_descriptors();
    Options o = parse_args(argc, argv);
    if (o.list) return list_modules(o);
    if (icv_check_name(o.from) != 0 || icv_check_name(o.to) != 0)
        usage_error("%s", icv_last_error());
    icv_handle *h = open_converter(o);
    if (h == nullptr) return exit_failure;
    require_unicode_target(o, h);
    if (o.check) return run_check(o, closed, h);
    if (o.in_place || o.output_dir != nullptr) {
        const int status = convert_tree(o, closed, h);
        icv_close(h);
        return status;
    }
    Output output;
    if (!output.open(o, closed)) {
        icv_close(h);
        return exit_failure;
    }
    Writer writer(output.fd());
    int status = exit_ok;
    std::vector<Handled> handled;
    {
        // Progress on a terminal is for people watching; when the output
        // itself goes to that terminal the line would get in its way.
        const bool progress = !o.silent && !o.no_progress && isatty(STDERR_FILENO) &&
                              !(output.is_stdout() && isatty(STDOUT_FILENO));
        if (o.jobs > 1 || o.json_report) {
            status = convert_parallel(
                o, closed, h, writer, progress, [&](const std::string &label, const Outcome &out) {
                    handled.push_back({label, out.illegal, out.non_id, out.first_non_id});
                });
        } else {
            Converter conv(o, h, writer);
            conv.set_progress_allowed(progress);
            status = convert_inputs(o, closed, conv, writer, handled);
        }
    }
    icv_close(h);
    if (!o.silent) report_handled(o, handled);
    if (!writer.flush()) {
        message("write error on %s: %s", output.label().c_str(), std::strerror(writer.error()));
        output.discard();
        return exit_failure;
    }
    if (status != exit_ok) {
        output.discard();
        return status;
    }
    return output.commit() ? exit_ok : exit_failure;
}

} // namespace

} // namespace icvconv

int main(int argc, char **argv) {
    try {
        return icvconv::run(argc, argv);
    } catch (const std::bad_alloc &) {
        icvconv::message("out of memory");
    } catch (const std::exception &e) {
        icvconv::message("%s", e.what());
    }
    return icvconv::exit_failure;
}
