// libFuzzer target: icvconv's options and input against the host library's
// own result.  The first bytes choose a module, what becomes of illegal
// input and of characters the target lacks, and the read buffer's size; the
// rest is the input.  icvconv, run as a program, must write what one call of
// the library with the same behaviour word writes, and exit as that call
// ends: icvconv handles illegal input itself, a sequence at a time, where it
// can, and reads in pieces, so this holds its handling, its delimiting and
// its carrying across reads against the module's own.
//
// The program and its modules are ICV_FUZZ_ICVCONV and ICV_FUZZ_MODULE_DIR
// in the environment, else the ones this was built beside; the library here
// loads the modules of ICV_FUZZ_LIBRARY_MODULE_DIR (or the built ones).
#include "icv_host.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Pair {
    const char *from, *to;
    int unit;            // bytes of one unit of the target's Unicode form, 0 for none
    bool big;            // its byte order
    bool marked = false; // it starts with a byte-order mark, which the module writes
};
constexpr Pair pairs[] = {
    {"MS-CP949", "UTF-8", 1, false},        {"MS-CP949", "UTF-16LE", 2, false},
    {"MS-CP949", "UTF-16BE", 2, true},      {"MS-CP949", "UCS-4LE", 4, false},
    {"MS-CP949", "UCS-4BE", 4, true},       {"UTF-8", "MS-CP949", 0, false},
    {"UTF-16LE", "MS-CP949", 0, false},     {"UTF-16BE", "MS-CP949", 0, false},
    {"UCS-4LE", "MS-CP949", 0, false},      {"UCS-4BE", "MS-CP949", 0, false},
    {"MS-CP949", "UTF-16", 2, false, true}, {"MS-CP949", "UTF-32", 4, false, true},
    {"UTF-16", "MS-CP949", 0, false},       {"UTF-32", "MS-CP949", 0, false},
};

struct Mode {
    const char *option;
    int flags;
};
constexpr Mode illegal_modes[] = {{"--illegal=stop", 0},
                                  {"--illegal=discard", ICV_DISCARD_ILLEGAL},
                                  {"--illegal=replace", ICV_REPLACE_ILLEGAL},
                                  {"--illegal=hex", ICV_HEX_ILLEGAL}};
constexpr Mode non_identical_modes[] = {{"--non-identical=stop", 0},
                                        {"--non-identical=discard", ICV_DISCARD_NON_ID},
                                        {"--non-identical=hex", ICV_HEX_NON_ID},
                                        {"--non-identical=replace", 0},
                                        {"--non-identical=translit", ICV_TRANSLITERATE}};
constexpr const char *buffer_sizes[] = {"1", "2", "3", "4", "5", "7", "16", "64", "65536"};

const char *setting(const char *name, const char *built) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : built;
}

#ifndef ICV_FUZZ_BUILT_ICVCONV
#define ICV_FUZZ_BUILT_ICVCONV ""
#endif

// What icvconv is expected to do.
struct Expected {
    std::string out;
    int status;
};

// The ASCII `text` in the target's Unicode form.
std::string in_form(const Pair &p, const std::string &text) {
    std::string out;
    for (char c : text)
        for (int i = 0; i < p.unit; ++i)
            out += (p.big ? i == p.unit - 1 : i == 0) ? c : '\0';
    return out;
}

// Every module stays loaded: the fuzzer keeps reading the coverage counters
// of an instrumented module, which must not be unmapped under it.
icv_handle *keepers[std::size(pairs)];

void keep_modules_loaded() {
    for (size_t i = 0; i < std::size(pairs) && keepers[i] == nullptr; ++i) {
        keepers[i] = icv_open_in(setting("ICV_FUZZ_LIBRARY_MODULE_DIR", ICV_FUZZ_MODULE_DIR),
                                 pairs[i].to, pairs[i].from, 0);
        if (keepers[i] == nullptr) std::abort();
    }
}

// One call of the library over the whole input with room to spare, then the
// flush; what icvconv makes of an incomplete tail follows its documented
// handling of illegal input.
Expected library_result(const Pair &p, int illegal, int flags, bool stop_non_identical,
                        const std::string &input) {
    icv_handle *h = icv_open_in(setting("ICV_FUZZ_LIBRARY_MODULE_DIR", ICV_FUZZ_MODULE_DIR), p.to,
                                p.from, flags);
    if (h == nullptr) {
        std::fprintf(stderr, "cannot open %s to %s: %s\n", p.from, p.to, icv_last_error());
        std::abort();
    }
    std::string data = input, out(input.size() * 24 + 64, '\0');
    char *ip = data.data(), *op = out.data();
    size_t il = data.size(), ol = out.size();
    size_t r = icv_convert(h, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    if (err == E2BIG) std::abort(); // the room is ample
    // Stopping at characters the target lacks, icvconv writes what came
    // before the first of them and exits 1.
    size_t clen = 0, tail = 0;
    if (stop_non_identical && icv_find_non_identical(h, input.data(), input.size() - il, &clen,
                                                     &tail) != static_cast<size_t>(-1)) {
        out.resize(out.size() - ol - tail);
        icv_close(h);
        return {out, 1};
    }
    icv_convert(h, nullptr, nullptr, &op, &ol);
    out.resize(out.size() - ol);
    icv_close(h);
    if (err == 0) return {out, 0};
    if (err == EILSEQ) return {out, 1};
    // The input ends inside a character: icvconv takes it as illegal input
    // where it handles illegal input itself, else reports it.  What stands
    // for it in a marked target goes after the mark, which only the module
    // writes: there the module replaces illegal input.
    const bool own = illegal == 1 || ((illegal == 2 || illegal == 3) && p.unit != 0 && !p.marked);
    if (err != EINVAL || !own) return {out, 1};
    if (illegal == 2) out += in_form(p, "?");
    if (illegal == 3) {
        for (size_t i = 0; i < il; ++i) {
            char form[8];
            std::snprintf(form, sizeof form, "IL--%02X", static_cast<unsigned char>(ip[i]));
            out += in_form(p, form);
        }
    }
    return {out, 0};
}

// icvconv drops a leading U+FEFF of UTF-8 and UTF-16 input of a fixed
// order towards a code page, which has no such character: the input the
// library is given for comparison starts after it.
std::string without_mark(const Pair &p, const std::string &input) {
    if (p.unit != 0) return input;
    const std::string from = p.from;
    const char *mark = from == "UTF-8"      ? "\xEF\xBB\xBF"
                       : from == "UTF-16LE" ? "\xFF\xFE"
                       : from == "UTF-16BE" ? "\xFE\xFF"
                                            : nullptr;
    if (mark == nullptr || input.compare(0, std::strlen(mark), mark) != 0) return input;
    return input.substr(std::strlen(mark));
}

int memory_file(const std::string &bytes) {
    int fd = memfd_create("icvconv-fuzz", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// icvconv's standard output and exit status for `args` on `input`.
Expected run_icvconv(std::vector<std::string> args, const std::string &input) {
    const int in = memory_file(input), out = memory_file("");
    args.insert(args.begin(),
                {setting("ICV_FUZZ_ICVCONV", ICV_FUZZ_BUILT_ICVCONV), "-s", "--module-dir",
                 setting("ICV_FUZZ_MODULE_DIR", ICV_FUZZ_MODULE_DIR)});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int ws = 0;
    if (pid < 0) std::abort();
    // The fuzzer's timer interrupts the wait now and then.
    pid_t w;
    while ((w = waitpid(pid, &ws, 0)) < 0 && errno == EINTR) {
    }
    if (w != pid) std::abort();
    Expected got{std::string(static_cast<size_t>(lseek(out, 0, SEEK_END)), '\0'),
                 WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws)};
    if (pread(out, got.out.data(), got.out.size(), 0) != static_cast<ssize_t>(got.out.size()))
        std::abort();
    close(in);
    close(out);
    if (got.status == 127) {
        std::fprintf(stderr, "cannot run %s (set ICV_FUZZ_ICVCONV)\n", argv[0]);
        std::abort();
    }
    return got;
}

std::string hex(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    keep_modules_loaded();
    if (size < 4) return 0;
    const Pair &p = pairs[data[0] % std::size(pairs)];
    const int illegal = data[1] % 4;
    const Mode &non_id = non_identical_modes[data[2] % std::size(non_identical_modes)];
    const char *buffer = buffer_sizes[data[3] % std::size(buffer_sizes)];
    const std::string input(reinterpret_cast<const char *>(data) + 4, size - 4);
    const Expected want =
        library_result(p, illegal, illegal_modes[illegal].flags | non_id.flags,
                       non_id.option == non_identical_modes[0].option, without_mark(p, input));
    const Expected got = run_icvconv({"-f", p.from, "-t", p.to, illegal_modes[illegal].option,
                                      non_id.option, "--buffer-size", buffer},
                                     input);
    if (got.status == want.status && got.out == want.out) return 0;
    std::fprintf(stderr,
                 "icvconv -f %s -t %s %s %s --buffer-size %s\ninput  %s\nstatus %d, library %d\n"
                 "output %s\nlibrary %s\n",
                 p.from, p.to, illegal_modes[illegal].option, non_id.option, buffer,
                 hex(input).c_str(), got.status, want.status, hex(got.out).c_str(),
                 hex(want.out).c_str());
    std::abort();
}
