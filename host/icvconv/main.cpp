// icvconv: converts files with an icv module, in the manner of iconv(1).
#include "icvconv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace icvconv {

namespace {

extern "C" int print_module(const char *from, const char *to, const char * /*path*/, void *arg) {
    ++*static_cast<size_t *>(arg);
    std::printf("%s -> %s\n", from, to);
    return 0;
}

int list_modules(const Options &o) {
    size_t count = 0;
    if (icv_list(o.module_dir, print_module, &count) != 0) {
        message("%s", icv_last_error());
        return exit_failure;
    }
    if (std::fflush(stdout) != 0) {
        message("write error: %s", std::strerror(errno));
        return exit_failure;
    }
    if (count == 0 && !o.silent) {
        if (o.module_dir)
            message("no modules in %s", o.module_dir);
        else
            message("no modules found (ICV_MODULE_PATH, then %s)", icv_default_module_dir());
    }
    return exit_ok;
}

icv_handle *open_converter(const Options &o) {
    icv_handle *h = o.module_dir ? icv_open_in(o.module_dir, o.to, o.from, o.flags())
                                 : icv_open(o.to, o.from, o.flags());
    if (h != nullptr) return h;
    if (errno == ENOENT)
        message("conversion from '%s' to '%s' is not supported (%s; '%s -l' lists the modules)",
                o.from, o.to, icv_last_error(), prog);
    else
        message("cannot convert from '%s' to '%s': %s", o.from, o.to, icv_last_error());
    return nullptr;
}

// Opens one input, or tells why it cannot be read; -1 for none.
int open_input(const char *name, bool is_stdin, const StandardDescriptors &closed) {
    if (is_stdin) {
        if (!closed.in) return STDIN_FILENO;
        message("(standard input): read error: %s", std::strerror(EBADF));
        return -1;
    }
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) message("cannot open input file %s: %s", name, std::strerror(errno));
    return fd;
}

// Converts every input in turn.  An input that cannot be opened is skipped
// (the status tells); an error inside an input stops, as its output ends
// where the error is.
int convert_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                   Writer &writer) {
    int status = exit_ok;
    bool stdin_used = false;
    for (size_t i = 0; i < o.files.size(); ++i) {
        const char *name = o.files[i];
        bool is_stdin = std::strcmp(name, "-") == 0;
        if (is_stdin && stdin_used) continue; // standard input has been read to its end
        stdin_used = stdin_used || is_stdin;
        int fd = open_input(name, is_stdin, closed);
        if (fd < 0) {
            status = exit_failure;
            if (is_stdin) break; // a read error, like one inside a file
            continue;
        }
        if (o.dump && o.files.size() > 1) {
            std::string head = std::string(i ? "\n" : "") + "==> " +
                               (is_stdin ? "standard input" : name) + " <==\n";
            writer.write(head);
        }
        Status st = conv.convert_fd(fd, is_stdin ? "(standard input)" : name);
        if (!is_stdin) close(fd);
        if (st != Status::ok) return exit_failure;
        if (writer.error() != 0) break;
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
    Output output;
    if (!output.open(o, closed)) {
        icv_close(h);
        return exit_failure;
    }
    Writer writer(output.fd());
    int status = exit_ok;
    {
        Converter conv(o, h, writer);
        // Progress on a terminal is for people watching; when the output
        // itself goes to that terminal the line would get in its way.
        conv.set_progress_allowed(!o.silent && !o.no_progress && isatty(STDERR_FILENO) &&
                                  !(output.is_stdout() && isatty(STDOUT_FILENO)));
        status = convert_inputs(o, closed, conv, writer);
    }
    icv_close(h);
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
