// icvconv: converts files with an icv module, in the manner of iconv(1).
//
// Input is streamed in fixed-size buffers so memory stays constant on any
// input size; a character cut by a buffer boundary is carried into the next
// read.  On a conversion error everything before the offending bytes is
// written, the error is named with its byte offset, and the exit status is 1.
#include "icv_host.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ICVCONV_VERSION
// Used by print_version() alone; a build that defines the macro on the command line replaces this
// fallback.
#define ICVCONV_VERSION "unknown"
#endif

namespace {

constexpr int exit_ok = 0;
// Failures met while running end with this status. Mistakes in the arguments leave through
// usage_error() with exit_usage, so a script can tell the two apart.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Bytes asked of one read(). The same figure sizes the output buffer, with a floor of 256 set in
// the Converter constructor.
constexpr size_t default_buffer_size = 64 * 1024;
// Upper bound that parse_args() enforces on --buffer-size.
constexpr size_t max_buffer_size = 64 * 1024 * 1024;
// An output buffer that cannot take even one character is enlarged, but
// never past this; a module that needs more is broken.
constexpr size_t max_output_buffer = 16 * 1024 * 1024;
// Regular files at least this large get a progress line on a terminal.
constexpr uint64_t progress_threshold = 8 * 1024 * 1024;
// The longest illegal sequence looked for when naming the offending bytes.
constexpr size_t max_probe_bytes = 8;

// A fixed name rather than argv[0], so messages read the same however the program was started.
const char *const prog = "icvconv";

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void message(const char *fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// The switch in parse_args() relies on noreturn: several of its branches end in this call with no
// break or return after it.
[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void usage_error(const char *fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", prog);
    std::exit(exit_usage);
}

// The whole text is one printf format, so a literal percent sign is doubled, and the arguments
// must follow the order of the two %s: program name first, module directory second.
void print_help() {
    std::printf("Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
                "Convert the text of each FILE (or standard input) from codeset FROM to TO\n"
                "with the icv module FROM%%TO.so, and write it to standard output.\n"
                "With no FILE, or when FILE is -, read standard input.\n"
                "\n"
                "Codesets:\n"
                "  -f, --from-code=NAME     codeset of the input (e.g. MS-CP949)\n"
                "  -t, --to-code=NAME       codeset of the output (e.g. UCS-4LE)\n"
                "  -l, --list               list the modules found, as FROM -> TO, and exit\n"
                "      --module-dir=DIR     look for modules only in DIR\n"
                "\n"
                "Output:\n"
                "  -o, --output=FILE        write to FILE; it is replaced only when the whole\n"
                "                           conversion succeeded\n"
                "      --dump               print the output as lines of input offset, U+XXXX\n"
                "                           and the character (UTF-8); only with -t UCS-4LE\n"
                "\n"
                "Illegal input:\n"
                "  -c                       drop illegal input (same as --illegal=discard)\n"
                "      --illegal=MODE       stop (default): stop with an error;\n"
                "                           discard: drop it; replace: write '?';\n"
                "                           hex: write IL--XX for each byte XX\n"
                "      --restore-hex=WHAT   turn IL--XX (illegal), NI--XX (non-id) or both\n"
                "                           (both) in the input back into byte XX\n"
                "      --translit           transliterate characters the target lacks\n"
                "\n"
                "String mode:\n"
                "      --string             convert each file as one string (reads it whole);\n"
                "                           only --illegal=stop or --illegal=replace\n"
                "      --skip-nul           with --string: drop NUL characters\n"
                "\n"
                "Messages:\n"
                "  -s, --silent             no messages about illegal or incomplete input, no\n"
                "                           warnings, no progress line\n"
                "      --no-progress        never show the progress line\n"
                "  -h, --help               show this help and exit\n"
                "  -V, --version            show the version and exit\n"
                "\n"
                "Modules are looked for in the directories of ICV_MODULE_PATH (colon-separated),\n"
                "then in %s.\n"
                "Exit status: 0 on success, 1 on a conversion or input/output error, 2 on a\n"
                "usage error.\n",
                prog, icv_default_module_dir());
}

void print_version() {
    std::printf("%s (icv host) %s\n"
                "Module interface version 1; default module directory %s\n",
                prog, ICVCONV_VERSION, icv_default_module_dir());
}

// `unset` and `stop` give the same behaviour word, but they are kept apart so that -c can tell "no
// mode given" from an explicit --illegal=stop, which it conflicts with.
enum class Illegal { unset, stop, discard, replace, hex };

// The strings are pointers into argv, not copies, so they stay valid for the whole run. A null
// `from`, `to`, `output` or `module_dir` means the option was not given.
struct Options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_dir = nullptr;
    Illegal illegal = Illegal::unset;
    bool discard_c = false;
    int restore = 0;
    bool translit = false;
    bool string_mode = false;
    bool skip_nul = false;
    bool dump = false;
    bool silent = false;
    bool list = false;
    bool no_progress = false;
    size_t buffer_size = default_buffer_size;
    std::vector<const char *> files;

    // Builds the behaviour word the module is opened with by OR-ing independent bits.
    // --illegal=hex with --translit gives ICV_HEX_ILLEGAL | ICV_TRANSLITERATE, while `unset` and
    // `stop` add nothing. -c is seen here because parse_args() has already turned it into
    // Illegal::discard.
    int flags() const {
        int f = restore;
        if (translit) f |= ICV_TRANSLITERATE;
        switch (illegal) {
        case Illegal::discard: f |= ICV_DISCARD_ILLEGAL; break;
        case Illegal::replace: f |= ICV_REPLACE_ILLEGAL; break;
        case Illegal::hex: f |= ICV_HEX_ILLEGAL; break;
        default: break;
        }
        return f;
    }
};

// Numbering starts above the range of a char, so a long option without a letter cannot collide
// with 'f', 't' and the others in the one switch that handles both kinds.
enum : int {
    opt_module_dir = 256,
    opt_illegal,
    opt_restore_hex,
    opt_translit,
    opt_string,
    opt_skip_nul,
    opt_dump,
    opt_no_progress,
    opt_buffer_size,
};

// Reads the options first and checks their combinations only after the loop, so the order on the
// command line does not matter. It returns only a consistent set: a mistake exits through
// usage_error(), and --help and --version exit from inside the loop.
Options parse_args(int argc, char **argv) {
    // A long option that has a short form returns that form's letter and shares its case. The
    // all-zero row marks the end of the table for getopt_long.
    static const struct option longopts[] = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"list", no_argument, nullptr, 'l'},
        {"silent", no_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"module-dir", required_argument, nullptr, opt_module_dir},
        {"illegal", required_argument, nullptr, opt_illegal},
        {"restore-hex", required_argument, nullptr, opt_restore_hex},
        {"translit", no_argument, nullptr, opt_translit},
        {"string", no_argument, nullptr, opt_string},
        {"skip-nul", no_argument, nullptr, opt_skip_nul},
        {"dump", no_argument, nullptr, opt_dump},
        {"no-progress", no_argument, nullptr, opt_no_progress},
        // Undocumented: small buffers let tests put character boundaries
        // anywhere.
        {"buffer-size", required_argument, nullptr, opt_buffer_size},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // Silences getopt's own messages; usage_error() words them instead.
    opterr = 0;
    int c;
    // The leading colon in the option string makes a missing argument come back as ':' instead of
    // '?', so the two mistakes get different messages.
    while ((c = getopt_long(argc, argv, ":f:t:o:lcshV", longopts, nullptr)) != -1) {
        // optarg is null for options that take no argument, and a string_view must not be built
        // from a null pointer.
        std::string_view arg = optarg ? optarg : "";
        switch (c) {
        case 'f': o.from = optarg; break;
        case 't': o.to = optarg; break;
        case 'o': o.output = optarg; break;
        case 'l': o.list = true; break;
        case 'c': o.discard_c = true; break;
        case 's': o.silent = true; break;
        case 'h': print_help(); std::exit(exit_ok);
        case 'V': print_version(); std::exit(exit_ok);
        case opt_module_dir: o.module_dir = optarg; break;
        case opt_illegal:
            if (arg == "stop")
                o.illegal = Illegal::stop;
            else if (arg == "discard")
                o.illegal = Illegal::discard;
            else if (arg == "replace")
                o.illegal = Illegal::replace;
            else if (arg == "hex")
                o.illegal = Illegal::hex;
            else
                usage_error("invalid --illegal mode '%s' (stop, discard, replace or hex)", optarg);
            break;
        case opt_restore_hex:
            if (arg == "illegal")
                o.restore = ICV_RESTORE_HEX_ILLEGAL;
            else if (arg == "non-id")
                o.restore = ICV_RESTORE_HEX_NON_ID;
            else if (arg == "both")
                o.restore = ICV_RESTORE_HEX_ILLEGAL | ICV_RESTORE_HEX_NON_ID;
            else
                usage_error("invalid --restore-hex value '%s' (illegal, non-id or both)", optarg);
            break;
        case opt_translit: o.translit = true; break;
        case opt_string: o.string_mode = true; break;
        case opt_skip_nul: o.skip_nul = true; break;
        case opt_dump: o.dump = true; break;
        case opt_no_progress: o.no_progress = true; break;
        case opt_buffer_size: {
            size_t n = 0;
            // from_chars takes digits only, with no sign or leading blanks, and reports overflow
            // in `ec`. The comparison of `end` refuses trailing text: for "64k" it stops at the
            // 'k', short of the end, and the value is rejected.
            auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
            if (ec != std::errc() || end != arg.data() + arg.size() || n == 0 ||
                n > max_buffer_size)
                usage_error("invalid --buffer-size '%s' (1 to %zu)", optarg, max_buffer_size);
            o.buffer_size = n;
            break;
        }
        case ':':
            if (optopt != 0) usage_error("option '-%c' requires an argument", optopt);
            usage_error("option '%s' requires an argument", argv[optind - 1]);
        default:
            if (optopt != 0) usage_error("invalid option -- '%c'", optopt);
            usage_error("unrecognized option '%s'", argv[optind - 1]);
        }
    }
    // GNU getopt_long moves operands behind the options as it scans, so what is left from optind
    // on is the file list, in the order given.
    for (int i = optind; i < argc; ++i)
        o.files.push_back(argv[i]);
    // Listing needs no codesets, so it leaves before the checks that demand them.
    if (o.list) return o;

    if (o.from == nullptr) usage_error("no source codeset given (-f FROM)");
    if (o.to == nullptr) usage_error("no target codeset given (-t TO)");
    // Folded into `illegal` here rather than in the loop, so that "-c --illegal=hex" and
    // "--illegal=hex -c" are refused alike.
    if (o.discard_c) {
        if (o.illegal != Illegal::unset && o.illegal != Illegal::discard)
            usage_error("-c conflicts with the --illegal mode given");
        o.illegal = Illegal::discard;
    }
    if (o.skip_nul && !o.string_mode) usage_error("--skip-nul needs --string");
    // String mode passes its own flags to icv_convert_string() and has a flag there for replacing
    // but none for the other treatments, so those are refused rather than ignored.
    if (o.string_mode) {
        if (o.illegal == Illegal::discard || o.illegal == Illegal::hex)
            usage_error("--string supports only --illegal=stop or --illegal=replace");
        if (o.restore != 0) usage_error("--string cannot be combined with --restore-hex");
        if (o.translit) usage_error("--string cannot be combined with --translit");
    }
    if (o.dump) {
        // emit() cuts the output into 4-byte little-endian units for the dump, so another target
        // would print nonsense. The comparison is exact, in letter case too.
        if (std::strcmp(o.to, "UCS-4LE") != 0)
            usage_error("--dump reads UCS-4LE output; it cannot be used with -t %s", o.to);
        if (o.restore != 0)
            usage_error("--dump cannot be combined with --restore-hex, whose output may hold "
                        "bytes outside 4-byte units");
        if (o.string_mode) usage_error("--dump cannot be combined with --string");
    }
    // From here on there is at least one entry, so run() needs no separate path for plain standard
    // input.
    if (o.files.empty()) o.files.push_back("-");
    return o;
}

// ---------------------------------------------------------------------------
// Output

// Name of the temporary output file, for the signal handler to remove.
char temp_path_for_signal[4096];

// Runs in signal context, so it keeps to async-signal-safe calls and reads a plain char array
// instead of the std::string in Output. An empty first byte means there is no temporary file to
// remove.
extern "C" void remove_temp_and_die(int sig) {
    if (temp_path_for_signal[0] != '\0') unlink(temp_path_for_signal);
    // With the default action restored, the raised signal ends the process as it would have
    // without a handler, so the parent sees a death by signal and not an ordinary exit.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Buffered writes to a descriptor; the first failure is kept and reported
// once by the caller.
class Writer {
  public:
    // Reserving the full capacity once means the buffer does not reallocate later: write() flushes
    // before an insertion would go past it.
    explicit Writer(int fd) : fd_(fd) { buf_.reserve(capacity); }
    void set_fd(int fd) { fd_ = fd; }

    // Blocks of at least the buffer's capacity skip the copy, but the buffer is flushed first so
    // that bytes keep their order. With 60000 bytes held, a write of 10000 would pass 65536: the
    // 60000 go out and the 10000 are then buffered. Failures are not returned here; they show in
    // flush() and error().
    void write(const char *p, size_t n) {
        if (n >= capacity) {
            flush();
            raw_write(p, n);
            return;
        }
        if (buf_.size() + n > capacity) flush();
        buf_.insert(buf_.end(), p, p + n);
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    // The result covers every write so far, not just this one. The buffer is emptied even after a
    // failure, so the bytes are dropped rather than tried again.
    bool flush() {
        if (!buf_.empty()) raw_write(buf_.data(), buf_.size());
        buf_.clear();
        return error_ == 0;
    }
    int error() const { return error_; }

  private:
    static constexpr size_t capacity = 64 * 1024;
    void raw_write(const char *p, size_t n) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped. Once
        // error_ is set the loop is not entered again, which keeps the first errno and leaves no
        // later piece after a gap.
        while (n > 0 && error_ == 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    int fd_;
    int error_ = 0;
    std::vector<char> buf_;
};

// The destination: standard output, a file replaced by rename once the
// conversion has succeeded, or a non-regular file written in place.
class Output {
  public:
    // Picks one of three destinations and tells the user itself when it fails. For a regular or
    // new file it creates a temporary file in the target's own directory, since rename() cannot
    // cross file systems; commit() or discard() must follow to settle it.
    bool open(const char *name) {
        if (name == nullptr || std::strcmp(name, "-") == 0) {
            fd_ = STDOUT_FILENO;
            label_ = "standard output";
            return true;
        }
        label_ = name;
        std::string target = name;
        // Replacing a symbolic link would cut it; the file it names is meant.
        if (char *real = realpath(name, nullptr)) {
            // realpath() allocates the result when given a null buffer, hence the free(). It
            // returns null for a file that does not exist yet, and then the name is used as typed.
            target = real;
            std::free(real);
        }
        struct stat st;
        bool exists = stat(target.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or FIFO such as /dev/null has to be written itself, because a rename would
            // put a regular file in its place. What is written here cannot be taken back by
            // discard().
            fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                message("cannot open output file %s: %s", name, std::strerror(errno));
                return false;
            }
            direct_ = true;
            return true;
        }
        mode_t mode;
        if (exists) {
            // The new file takes over the permission bits of the one it replaces.
            mode = st.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is set to 0 and put straight back.
            // With a umask of 022 the mode becomes 0666 & ~022 = 0644, what an ordinary creation
            // would give.
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        // For "out/a.txt" the directory part is "out/" and the temporary name
        // "out/.a.txt.icvconv-XXXXXX"; without a slash the name is relative to the current
        // directory and gets no prefix.
        size_t slash = target.rfind('/');
        std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        temp_ = (slash == std::string::npos ? "" : dir) + "." + base + ".icvconv-XXXXXX";
        // The name with its terminating NUL must fit the signal handler's array. mkstemp() keeps
        // the length, so checking before the file exists is enough.
        if (temp_.size() >= sizeof temp_path_for_signal) {
            message("output file name too long: %s", name);
            return false;
        }
        // mkstemp() overwrites the XXXXXX in temp_ itself, so from here on temp_ holds the real
        // name.
        fd_ = mkstemp(temp_.data());
        if (fd_ < 0) {
            message("cannot create a temporary file next to %s: %s", name, std::strerror(errno));
            // An empty temp_ means "no temporary file" to commit() and discard(), so a name that
            // was not created must not stay in it.
            temp_.clear();
            return false;
        }
        // Copied before the handlers are installed, so that a handler finds a complete path.
        std::memcpy(temp_path_for_signal, temp_.c_str(), temp_.size() + 1);
        struct sigaction sa = {};
        sa.sa_handler = remove_temp_and_die;
        sigemptyset(&sa.sa_mask);
        // Installed only when there is a temporary file to remove; the other destinations keep the
        // signal actions the process started with.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaction(sig, &sa, nullptr);
        // mkstemp() creates the file readable and writable by its owner alone, so the mode worked
        // out above has to be set explicitly.
        if (fchmod(fd_, mode) != 0) {
            message("cannot set the mode of %s: %s", temp_.c_str(), std::strerror(errno));
            discard();
            return false;
        }
        target_ = target;
        return true;
    }

    int fd() const { return fd_; }
    const std::string &label() const { return label_; }
    bool is_stdout() const { return fd_ == STDOUT_FILENO; }

    // Puts the converted text in place.
    bool commit() {
        // Without a temporary file the text is already in its place. The close() of a device is
        // still checked, since some write errors surface only there; standard output is left open.
        if (temp_.empty()) {
            if (direct_ && ::close(fd_) != 0) {
                message("write error on %s: %s", label_.c_str(), std::strerror(errno));
                return false;
            }
            return true;
        }
        // Closed and checked before the rename, so that an error reported late leaves the old file
        // standing instead of replacing it with a damaged one.
        if (::close(fd_) != 0) {
            message("write error on %s: %s", label_.c_str(), std::strerror(errno));
            // The descriptor is gone even though close() failed; marking it so keeps discard()
            // from closing the number a second time.
            fd_ = -1;
            discard();
            return false;
        }
        fd_ = -1;
        // rename() swaps the file in one step: another process opening the target sees either the
        // old text or the whole new one.
        if (rename(temp_.c_str(), target_.c_str()) != 0) {
            message("cannot replace %s: %s", label_.c_str(), std::strerror(errno));
            discard();
            return false;
        }
        // The temporary name no longer exists. Forgetting it in both places turns a later
        // discard() into a no-op and leaves the signal handler nothing to unlink.
        temp_.clear();
        temp_path_for_signal[0] = '\0';
        return true;
    }

    // Leaves the destination as it was.
    void discard() {
        // Makes the call harmless after a commit, a second time, or for standard output and files
        // written in place.
        if (temp_.empty()) return;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        unlink(temp_.c_str());
        temp_.clear();
        temp_path_for_signal[0] = '\0';
    }

  private:
    int fd_ = -1;
    bool direct_ = false;
    std::string label_, temp_, target_;
};

// ---------------------------------------------------------------------------
// Progress line

double now_seconds() {
    struct timespec ts;
    // The monotonic clock does not jump when the system time is set, which would distort the rate
    // and the redraw interval.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class Progress {
  public:
    // Called for each streamed input, since one Progress serves them all. It looks at the
    // descriptor, not the name, so standard input redirected from a large regular file gets a line
    // too, while pipes and small files leave active_ false and turn update() into a no-op.
    void start(bool allowed, int fd, const char *label) {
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
        // A negative value means nothing has been drawn yet, which lets the update(0) below past
        // the time limit.
        last_ = -1;
        update(0);
    }

    void update(uint64_t done) {
        if (!active_) return;
        double t = now_seconds();
        // At most about five redraws a second, however small the buffers are.
        if (last_ >= 0 && t - last_ < 0.2) return;
        last_ = t;
        constexpr double mib = 1024.0 * 1024.0;
        double elapsed = t - start_;
        char rate[64] = "";
        // The rate is left out for the first 50 ms, when dividing by a tiny elapsed time would
        // give a wild figure.
        if (elapsed > 0.05)
            std::snprintf(rate, sizeof rate, ", %.1f MiB/s",
                          static_cast<double>(done) / mib / elapsed);
        // The carriage return goes back to the line's start and ESC [K erases what a longer
        // earlier line left behind. The percentage is integer arithmetic: 12 MiB of 48 MiB gives
        // 25.
        std::fprintf(stderr, "\r%s: %s: %.1f MiB of %.1f MiB (%d%%)%s\033[K", prog, label_.c_str(),
                     static_cast<double>(done) / mib, static_cast<double>(total_) / mib,
                     static_cast<int>(total_ ? done * 100 / total_ : 100), rate);
        std::fflush(stderr);
        shown_ = true;
    }

    // Removes the line, so that what follows on the terminal starts clean.
    void clear() {
        if (active_ && shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        shown_ = false;
    }
    void finish() {
        clear();
        active_ = false;
    }

  private:
    bool active_ = false, shown_ = false;
    uint64_t total_ = 0;
    std::string label_;
    double start_ = 0, last_ = -1;
};

// ---------------------------------------------------------------------------
// Conversion

enum class Status { ok, failed };

// One line per 4-byte unit: input offset, code point, and the character as
// UTF-8 (controls spelled out, so the line stays one line).
void dump_unit(Writer &w, uint64_t offset, uint32_t v) {
    // Holds the longest case, "(control)" with its NUL, which is 10 bytes; a UTF-8 character needs
    // at most 5.
    char glyph[16];
    if (v < 0x20) {
        switch (v) {
        case '\t': std::strcpy(glyph, "\\t"); break;
        case '\n': std::strcpy(glyph, "\\n"); break;
        case '\r': std::strcpy(glyph, "\\r"); break;
        // Caret notation: adding 0x40 turns 0x1B into '[' for "^[" and 0 into '@' for "^@".
        default: std::snprintf(glyph, sizeof glyph, "^%c", static_cast<char>(v + 0x40)); break;
        }
    } else if (v == 0x7F) {
        std::strcpy(glyph, "^?");
    } else if (v >= 0x80 && v < 0xA0) {
        std::strcpy(glyph, "(control)");
    } else if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they are named instead
        // of encoded.
        std::strcpy(glyph, "(invalid)");
    } else {
        // Plain UTF-8 encoding, 6 bits to each trailing byte. U+AC00 takes the three-byte branch:
        // 0xE0 | 0xA = EA, 0x80 | 0x30 = B0, 0x80 | 0 = 80.
        char *g = glyph;
        if (v < 0x80) {
            *g++ = static_cast<char>(v);
        } else if (v < 0x800) {
            *g++ = static_cast<char>(0xC0 | (v >> 6));
            *g++ = static_cast<char>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            *g++ = static_cast<char>(0xE0 | (v >> 12));
            *g++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *g++ = static_cast<char>(0x80 | (v & 0x3F));
        } else {
            *g++ = static_cast<char>(0xF0 | (v >> 18));
            *g++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            *g++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *g++ = static_cast<char>(0x80 | (v & 0x3F));
        }
        *g = '\0';
    }
    char code[16], line[64];
    // Both arrays fit the widest values: a 20-digit offset, "U+" with 8 hex digits and "(control)"
    // stay below 64 characters, so `n` is the true length and not that of a cut line.
    std::snprintf(code, sizeof code, "U+%04X", v);
    int n = std::snprintf(line, sizeof line, "%10llu  %-8s  %s\n",
                          static_cast<unsigned long long>(offset), code, glyph);
    w.write(line, static_cast<size_t>(n));
}

// Converts one input after another through a single module handle. It borrows the options, handle
// and writer, which must outlive it, and owns only the probe handle. Each stream ends in
// flush_handle(), so the next one starts from the handle's initial state.
class Converter {
  public:
    Converter(const Options &o, icv_handle *h, Writer &w) : opt_(o), h_(h), out_(w) {
        in_.resize(o.buffer_size + max_probe_bytes);
        // The floor of 256 keeps a tiny --buffer-size from making the output buffer tiny as well.
        // emit() shrinks back to this size after a temporary enlargement.
        natural_out_ = std::max<size_t>(o.buffer_size, 256);
        outbuf_.resize(natural_out_);
    }
    ~Converter() {
        if (probe_ != nullptr) icv_close(probe_);
    }

    // Keeps the label pointer without copying it, so the text must last as long as the conversion
    // does.
    Status convert_fd(int fd, const char *label) {
        label_ = label;
        return opt_.string_mode ? convert_string(fd) : convert_stream(fd);
    }

    void set_progress_allowed(bool b) { progress_allowed_ = b; }

  private:
    // in_ holds `carry` unconverted bytes followed by the newest read, and base + carry is the
    // number of bytes read so far. With 4-byte reads and a character starting in the fourth byte,
    // the converter takes 3: that byte moves to in_[0], base becomes 3, carry 1, and the next read
    // lands at in_[1].
    Status convert_stream(int fd) {
        progress_.start(progress_allowed_, fd, label_);
        size_t carry = 0;  // bytes at the start of in_ not yet converted
        uint64_t base = 0; // input offset of in_[0]
        while (true) {
            // The carry can grow from read to read while the module takes nothing, so room for a
            // full read after it is ensured each time.
            if (in_.size() < carry + opt_.buffer_size) in_.resize(carry + opt_.buffer_size);
            ssize_t n = read(fd, in_.data() + carry, opt_.buffer_size);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, because clearing the progress line does output that may change
                // errno.
                int err = errno;
                progress_.finish();
                message("%s: read error: %s", label_, std::strerror(err));
                return Status::failed;
            }
            if (n == 0) break;
            char *p = in_.data();
            size_t left = carry + static_cast<size_t>(n);
            // Both converters advance p and left by reference, so afterwards they describe exactly
            // the bytes not taken.
            int err = opt_.dump ? convert_by_char(p, left, base) : convert_chunk(p, left, base);
            if (err != 0) {
                uint64_t at = base + static_cast<uint64_t>(p - in_.data());
                // Output the handle still holds belongs to the text before the offending bytes, so
                // it is written before the run stops. This touches outbuf_ and not in_, so p stays
                // valid for the report below.
                flush_handle(at);
                progress_.finish();
                if (err == EILSEQ)
                    report_illegal(at, p, left);
                else if (err != reported)
                    message("%s: conversion failed at byte offset %llu: %s", label_,
                            static_cast<unsigned long long>(at), std::strerror(err));
                return Status::failed;
            }
            size_t consumed = static_cast<size_t>(p - in_.data());
            // The unconverted tail moves to the front; source and destination may overlap, which
            // rules out memcpy.
            std::memmove(in_.data(), p, left);
            base += consumed;
            carry = left;
            progress_.update(base + carry);
        }
        // The input has ended, so base + carry is its full length. The flush comes before the
        // check for a cut character, so held output is written even when that check fails.
        bool flushed = flush_handle(base + carry);
        progress_.finish();
        if (!flushed) return Status::failed;
        // Bytes left now can no longer be completed. --silent drops the message but not the
        // failure status.
        if (carry > 0) {
            if (!opt_.silent)
                message("%s: incomplete character at end of input at byte offset %llu", label_,
                        static_cast<unsigned long long>(base));
            return Status::failed;
        }
        return Status::ok;
    }

    // An error already told to the user.
    static constexpr int reported = -1;

    // Converts what it can of [p, p + left); 0 when the rest (if any) is the
    // start of a character to carry into the next read, else why it stopped.
    int convert_chunk(char *&p, size_t &left, uint64_t base) {
        while (left > 0) {
            char *start = p;
            char *op = outbuf_.data();
            size_t oleft = outbuf_.size();
            size_t r = icv_convert(h_, &p, &left, &op, &oleft);
            // Read before emit(), whose writes may change errno.
            int err = errno;
            // Done before the result is looked at, so whatever was converted ahead of an error
            // still reaches the output.
            emit(base + static_cast<uint64_t>(start - in_.data()), outbuf_.data(), op);
            if (r != static_cast<size_t>(-1)) return 0;
            if (err == E2BIG) {
                // A full buffer that held some output has just been emptied by emit(), so trying
                // again is enough. With no output at all, one character needs more room than there
                // is, and repeating without growing would loop forever.
                if (op == outbuf_.data() && !grow_output()) return reported;
                continue;
            }
            // EINVAL means the input stops inside a character, which the next read may complete.
            return err == EINVAL ? 0 : err;
        }
        return 0;
    }

    // As convert_chunk, but one character per call, so that each output unit
    // is paired with the offset of the character it came from: the module is
    // shown one more byte at a time until it takes a character.
    int convert_by_char(char *&p, size_t &left, uint64_t base) {
        // Bytes shown to the module for the current character. For one of three bytes the calls
        // with k = 1 and 2 take nothing, the call with k = 3 takes it, p moves by 3 and k starts
        // again at 1.
        size_t k = 1;
        while (left > 0) {
            char *ip = p;
            size_t shown = std::min(k, left), il = shown;
            char *op = outbuf_.data();
            size_t oleft = outbuf_.size();
            size_t r = icv_convert(h_, &ip, &il, &op, &oleft);
            int err = errno;
            // The offset is that of the character's first byte, so a character that becomes
            // several units prints several lines with the same offset.
            emit(base + static_cast<uint64_t>(p - in_.data()), outbuf_.data(), op);
            if (ip != p) {
                left -= static_cast<size_t>(ip - p);
                p = ip;
                k = 1;
                continue;
            }
            if (r == static_cast<size_t>(-1) && err == E2BIG) {
                if (op == outbuf_.data() && !grow_output()) return reported;
                // Tries the same bytes again with room made; k is left as it is.
                continue;
            }
            // EINVAL, and a success that took nothing, both mean more bytes are needed; any other
            // error ends the conversion here.
            if (r == static_cast<size_t>(-1) && err != EINVAL) return err;
            // Nothing taken yet: show one more byte, or carry the rest.
            if (shown == left) return 0;
            ++k;
        }
        return 0;
    }

    // Reads the whole input, then converts it in one call.
    Status convert_string(int fd) {
        // Collected in full because icv_convert_string() is given the string in one call; memory
        // therefore grows with the file, unlike in stream mode.
        std::vector<char> data;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            data.reserve(static_cast<size_t>(st.st_size));
        char chunk[64 * 1024];
        while (true) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                message("%s: read error: %s", label_, std::strerror(errno));
                return Status::failed;
            }
            if (n == 0) break;
            data.insert(data.end(), chunk, chunk + n);
        }
        int flags = (opt_.skip_nul ? ICV_SKIP_NUL : 0) |
                    (opt_.illegal == Illegal::replace ? ICV_REPLACE_ILLEGAL : 0);
        // A first guess of four output bytes for each input byte, so 100 bytes get 464; the
        // constant gives an empty input some room too.
        std::vector<char> out(data.size() * 4 + 64);
        while (true) {
            // The call changes both lengths, so they are set afresh for each attempt, which
            // converts again from the first byte.
            size_t inlen = data.size(), outlen = out.size();
            size_t r = icv_convert_string(h_, data.data(), &inlen, out.data(), &outlen, flags);
            int err = errno;
            // The output of an attempt that ran out of room is thrown away, not written, or the
            // text would appear twice. The size limit stops the doubling well before it could
            // overflow.
            if (r == static_cast<size_t>(-1) && err == E2BIG && out.size() < SIZE_MAX / 4) {
                out.resize(out.size() * 2);
                continue;
            }
            // outlen is now the room left, so the difference is what was written. This runs for
            // failures too, so the text before an illegal sequence is kept.
            out_.write(out.data(), out.size() - outlen);
            if (r != static_cast<size_t>(-1)) {
                // A NUL ends a string; say so rather than lose the rest quietly.
                if (inlen > 0 && !opt_.silent)
                    message("%s: warning: the string ended at the NUL at byte offset %llu; %zu "
                            "bytes were not converted (--skip-nul converts past it)",
                            label_, static_cast<unsigned long long>(data.size() - inlen), inlen);
                return Status::ok;
            }
            // inlen has become the count of bytes not taken, which makes the difference the offset
            // where conversion stopped.
            uint64_t at = data.size() - inlen;
            const char *p = data.data() + at;
            if (err == EILSEQ) {
                report_illegal(at, p, inlen);
            } else if (err == EINVAL) {
                if (!opt_.silent)
                    message("%s: incomplete character at end of input at byte offset %llu", label_,
                            static_cast<unsigned long long>(at));
            } else {
                message("%s: conversion failed at byte offset %llu: %s", label_,
                        static_cast<unsigned long long>(at), std::strerror(err));
            }
            return Status::failed;
        }
    }

    void emit(uint64_t in_offset, const char *begin, const char *end) {
        if (!opt_.dump) {
            out_.write(begin, static_cast<size_t>(end - begin));
        } else {
            // Takes whole units only; a remainder shorter than 4 bytes would be passed over.
            for (const char *q = begin; q + 4 <= end; q += 4) {
                const auto *u = reinterpret_cast<const unsigned char *>(q);
                // Little-endian: bytes 00 AC 00 00 give 0xAC00. The top byte is cast before its
                // shift because as an int a value of 0x80 or more would reach the sign bit.
                uint32_t v = u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
                dump_unit(out_, in_offset, v);
            }
        }
        // A buffer enlarged for one long replacement goes back to its size.
        if (end != begin && outbuf_.size() > natural_out_) outbuf_.resize(natural_out_);
    }

    // Doubles the output buffer, 64 KiB to 128 KiB and so on up to the limit. On false the user
    // has already been told, so callers must not print a second message. Resizing may move the
    // buffer, which is why callers take `op` afresh on each turn.
    bool grow_output() {
        if (outbuf_.size() >= max_output_buffer) {
            message("%s: the module needs more than %zu bytes of output for one character", label_,
                    max_output_buffer);
            return false;
        }
        outbuf_.resize(outbuf_.size() * 2);
        return true;
    }

    // Writes what the handle holds back and returns it to its initial state;
    // `at` is the input offset reached, for --dump.
    bool flush_handle(uint64_t at) {
        // Repeats while the held output does not fit, emptying or enlarging the buffer between
        // calls as convert_chunk() does.
        while (true) {
            char *op = outbuf_.data();
            size_t oleft = outbuf_.size();
            size_t r = icv_convert(h_, nullptr, nullptr, &op, &oleft);
            int err = errno;
            emit(at, outbuf_.data(), op);
            if (r != static_cast<size_t>(-1)) return true;
            if (err == E2BIG) {
                if (op == outbuf_.data() && !grow_output()) return false;
                continue;
            }
            message("%s: cannot finish the conversion: %s", label_, std::strerror(err));
            return false;
        }
    }

    // One call of the probe handle, reset and given the behaviour word
    // `flags`, over the n bytes at p: the output, or nothing when the call
    // fails, with its errno in `err` and the bytes it consumed.
    std::optional<std::string> probe(const char *p, size_t n, int flags, int &err,
                                     size_t &consumed) {
        // Clears whatever the previous probe left in the handle, such as half a character, so that
        // each probe judges its bytes alone.
        icv_convert(probe_, nullptr, nullptr, nullptr, nullptr);
        icv_ctl(probe_, ICV_CTL_SET_FLAGS, &flags);
        // A copy, since icv_convert() takes a pointer to non-const input. n must not exceed
        // max_probe_bytes, which illegal_length() ensures.
        char tmp[max_probe_bytes];
        std::memcpy(tmp, p, n);
        char *ip = tmp;
        size_t ileft = n;
        char sink[256];
        char *op = sink;
        size_t oleft = sizeof sink;
        size_t r = icv_convert(probe_, &ip, &ileft, &op, &oleft);
        err = errno;
        consumed = n - ileft;
        // A result that does not fit the sink also lands here, so it counts as a failure and not
        // as shortened output.
        if (r == static_cast<size_t>(-1)) return std::nullopt;
        return std::string(sink, static_cast<size_t>(op - sink));
    }

    // The module tells that a sequence is illegal but not how long it is.
    // The shortest prefix that a fresh handle rejects holds it, and maybe
    // bytes after it that the module gives back (an ASCII byte after a stray
    // lead byte): those are the bytes whose own conversion is exactly what
    // dropping the illegal sequence leaves of the prefix.
    size_t illegal_length(const char *p, size_t avail) {
        if (probe_ == nullptr) {
            // Opened on the first illegal sequence and kept for later ones. It is a separate
            // handle so that probing cannot disturb h_, with the same names and directory so that
            // the same conversion answers.
            probe_ = opt_.module_dir ? icv_open_in(opt_.module_dir, opt_.to, opt_.from, 0)
                                     : icv_open(opt_.to, opt_.from, 0);
            if (probe_ == nullptr) return 0;
        }
        size_t limit = std::min(avail, max_probe_bytes), k = 0;
        int err = 0;
        size_t consumed = 0;
        // Lengthens the prefix while the module calls it incomplete. If the prefix converts, fails
        // in another way, or fails after taking some bytes, a fresh handle does not see the
        // sequence as the stream did, and 0 says the length is unknown.
        for (size_t n = 1; n <= limit && k == 0; ++n) {
            if (probe(p, n, 0, err, consumed)) return 0;
            if (err == EILSEQ) {
                if (consumed != 0) return 0;
                k = n;
            } else if (err != EINVAL) {
                return 0;
            }
        }
        if (k == 0) return 0;
        const std::optional<std::string> dropped = probe(p, k, ICV_DISCARD_ILLEGAL, err, consumed);
        // Suppose the rejected prefix is a stray lead byte and 'A', so k = 2. If discarding leaves
        // the output of 'A', the probe of p + 1 gives the same and the length is 1. If it leaves
        // nothing, no suffix matches and both bytes are illegal. A failed probe yields no value,
        // so it cannot equal `dropped`.
        for (size_t j = 1; dropped && j < k; ++j)
            if (probe(p + j, k - j, 0, err, consumed) == dropped) return j;
        return k;
    }

    void report_illegal(uint64_t at, const char *p, size_t avail) {
        // Checked first, so a silent run does not open the probe handle at all.
        if (opt_.silent) return;
        size_t len = illegal_length(p, avail);
        // When the length could not be determined the message shows the first two bytes, or one if
        // that is all there is.
        if (len == 0) len = std::min<size_t>(avail, 2);
        std::string bytes;
        for (size_t i = 0; i < len; ++i) {
            // Room for a separating space, two hex digits and the NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "",
                          static_cast<unsigned char>(p[i]));
            bytes += hex;
        }
        message("%s: illegal input sequence at byte offset %llu (bytes %s)", label_,
                static_cast<unsigned long long>(at), bytes.c_str());
    }

    const Options &opt_;
    icv_handle *h_;
    Writer &out_;
    // Null until an illegal sequence has to be measured; closed by the destructor.
    icv_handle *probe_ = nullptr;
    const char *label_ = "";
    std::vector<char> in_, outbuf_;
    size_t natural_out_ = 0;
    Progress progress_;
    bool progress_allowed_ = false;
};

// Handed through the callback's void pointer, so that list_modules() can tell an empty list from a
// printed one.
struct ListState {
    size_t count = 0;
};

extern "C" int print_module(const char *from, const char *to, const char * /*path*/, void *arg) {
    static_cast<ListState *>(arg)->count++;
    std::printf("%s -> %s\n", from, to);
    return 0;
}

int list_modules(const Options &o) {
    ListState st;
    if (icv_list(o.module_dir, print_module, &st) != 0) {
        message("%s", icv_last_error());
        return exit_failure;
    }
    // stdout is buffered, so a full disk or closed pipe may show only when the buffer is written;
    // without this check the list could be lost with status 0.
    if (std::fflush(stdout) != 0) {
        message("write error: %s", std::strerror(errno));
        return exit_failure;
    }
    // An empty list is not a failure: the note goes to stderr and the status stays 0.
    if (st.count == 0 && !o.silent) {
        if (o.module_dir)
            message("no modules in %s", o.module_dir);
        else
            message("no modules found (ICV_MODULE_PATH, then %s)", icv_default_module_dir());
    }
    return exit_ok;
}

// Acquires things in an order that keeps failures cheap: names are checked before a module is
// looked for, and the module is opened before the output, so an unsupported conversion creates no
// temporary file. At the end the writer is flushed before the output is committed or discarded.
int run(int argc, char **argv) {
    Options o = parse_args(argc, argv);
    if (o.list) return list_modules(o);

    if (icv_check_name(o.from) != 0 || icv_check_name(o.to) != 0)
        usage_error("%s", icv_last_error());

    // The target comes before the source, as in iconv_open(); the messages below name them the
    // other way round.
    icv_handle *h = o.module_dir ? icv_open_in(o.module_dir, o.to, o.from, o.flags())
                                 : icv_open(o.to, o.from, o.flags());
    if (h == nullptr) {
        if (errno == ENOENT)
            message("conversion from '%s' to '%s' is not supported (%s; '%s -l' lists the "
                    "modules)",
                    o.from, o.to, icv_last_error(), prog);
        else
            message("cannot convert from '%s' to '%s': %s", o.from, o.to, icv_last_error());
        return exit_failure;
    }

    Output output;
    if (!output.open(o.output)) {
        icv_close(h);
        return exit_failure;
    }
    // One writer serves all inputs, so their converted texts follow each other in a single output.
    Writer writer(output.fd());
    int status = exit_ok;
    {
        // Lives in an inner scope so that it is destroyed before icv_close(h) below; it uses that
        // handle and closes its own probe handle on the way out.
        Converter conv(o, h, writer);
        // Progress on a terminal is for people watching; when the output
        // itself goes to that terminal the line would get in its way.
        conv.set_progress_allowed(!o.silent && !o.no_progress && isatty(STDERR_FILENO) &&
                                  !(output.is_stdout() && isatty(STDOUT_FILENO)));
        bool stdin_used = false;
        // Stops at the first input that fails; the files after it are not opened.
        for (size_t i = 0; i < o.files.size() && status == exit_ok; ++i) {
            const char *name = o.files[i];
            bool is_stdin = std::strcmp(name, "-") == 0;
            int fd = STDIN_FILENO;
            if (is_stdin) {
                if (stdin_used) continue; // standard input has been read to its end
                stdin_used = true;
            } else {
                fd = open(name, O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    message("cannot open input file %s: %s", name, std::strerror(errno));
                    status = exit_failure;
                    break;
                }
            }
            // With several inputs each dump gets a heading, because offsets start again from 0 for
            // every file. A blank line separates it from the one before.
            if (o.dump && o.files.size() > 1) {
                std::string head = std::string(i ? "\n" : "") + "==> " +
                                   (is_stdin ? "standard input" : name) + " <==\n";
                writer.write(head);
            }
            if (conv.convert_fd(fd, is_stdin ? "(standard input)" : name) != Status::ok)
                status = exit_failure;
            if (!is_stdin) close(fd);
            // Further conversion would be wasted, as the writer drops everything after its first
            // error. `status` may still be exit_ok here; the flush() below reports the failure.
            if (writer.error() != 0) break;
        }
    }
    icv_close(h);
    // Comes before the status check, so that on standard output the text ahead of a conversion
    // error is still delivered. It also returns false for a write that failed earlier in the loop.
    if (!writer.flush()) {
        message("write error on %s: %s", output.label().c_str(), std::strerror(writer.error()));
        output.discard();
        return exit_failure;
    }
    if (status != exit_ok) {
        // A temporary file is removed and the old target stays untouched; text already sent to
        // standard output or a device remains there.
        output.discard();
        return status;
    }
    if (!output.commit()) return exit_failure;
    return exit_ok;
}

} // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, to give a plain message in place of the
        // library's what() text.
        message("out of memory");
    } catch (const std::exception &e) {
        message("%s", e.what());
    }
    return exit_failure;
}
