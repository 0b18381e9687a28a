/*
 * Gives the host tests scratch directories, whole-file reads and writes, byte-level text builders
 * and a way to run a program and collect its results. run() ties these together: it makes a
 * TempDir for the standard streams, writes the input there, starts the child by posix_spawn or,
 * for another user, by fork, waits for it, and reads the output back before the directory is
 * removed. A failed fork or wait throws, while a program that cannot be started shows as exit
 * status 127.
 */
#include "host_test_support.h"

#include "../support/c_iconv.h"
#include "tools/corpus/file_contents.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace host_test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/icv-host-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so templ holds the real name only after this call.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do; a
    // failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
}

const Aliases documented_aliases = {
    {"CP949", "WINDOWS-949"},
    {"UHC", "WINDOWS-949"},
    {"CP-949", "WINDOWS-949"},
    {"MS949", "WINDOWS-949"},
    {"KS_C_5601-1987", "WINDOWS-949"},
    {"ks_c_5601", "WINDOWS-949"},
    {"UTF8", "UTF-8"},
    {"UTF-32LE", "UCS-4LE"},
    {"UCS4LE", "UCS-4LE"},
    {"UTF-32BE", "UCS-4BE"},
    {"UCS4BE", "UCS-4BE"},
};

std::string read_file(const std::string &path) {
    std::optional<std::string> data = file_contents(path);
    if (!data) throw std::runtime_error("cannot read " + path);
    return std::move(*data);
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// Names come in the unspecified order of directory_iterator, so a caller that compares lists must
// sort them first.
std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    return names;
}

// Least significant byte first: 0xAC00 becomes 00 AC 00 00.
std::string ucs4le(const std::vector<uint32_t> &cps) {
    std::string s;
    for (uint32_t c : cps)
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((c >> (8 * i)) & 0xFF);
    return s;
}

std::string utf8_of(uint32_t cp) {
    // The cast to char lets the braced returns below build a string from single bytes without a
    // narrowing error. Example: 0xAC00 takes the three-byte form and gives EA B0 80.
    auto byte = [](uint32_t b) { return static_cast<char>(b); };
    if (cp < 0x80) return std::string(1, byte(cp));
    if (cp < 0x800) return {byte(0xC0 | cp >> 6), byte(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {byte(0xE0 | cp >> 12), byte(0x80 | (cp >> 6 & 0x3F)), byte(0x80 | (cp & 0x3F))};
    return {byte(0xF0 | cp >> 18), byte(0x80 | (cp >> 12 & 0x3F)), byte(0x80 | (cp >> 6 & 0x3F)),
            byte(0x80 | (cp & 0x3F))};
}

std::string hex_bytes(const std::string &bytes) {
    std::string s;
    // Room for a space, two digits and the terminating NUL. The unsigned char cast below keeps a
    // byte such as 0xB0 from being sign-extended to FFFFFFB0.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "",
                      static_cast<unsigned char>(bytes[i]));
        s += buf;
    }
    return s;
}

std::string cp949_peer_text() {
    // Built on the first call only, since it asks the peer converter about every candidate pair;
    // later calls copy the result.
    static const std::string text = [] {
        const char ascii[] = "a\n \tZ0~.";
        std::string s;
        size_t n = 0;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            if (lead == 0xC9 || lead == 0xFE) continue;
            for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
                if (lead == 0xA2 && (trail == 0xE6 || trail == 0xE7)) continue;
                std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
                if (!peer_convert("UCS-4LE", "CP949", pair)) continue;
                s += pair;
                // n counts accepted pairs only, and an ASCII byte follows the 1st, 4th, 7th and so
                // on. As n has already been incremented, the indexes run 1, 4, 7, 2, ...; steps of
                // 3 over 8 characters reach them all.
                if (n++ % 3 == 0) s += ascii[n % (sizeof ascii - 1)];
            }
        }
        return s;
    }();
    return text;
}

namespace {

// The environment `opt` asks for: this process's, with its settings.
std::vector<std::string> child_environment(const RunOptions &opt) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const auto &[name, value] : opt.env) {
        std::erase_if(env, [&name](const std::string &kv) {
            // The '=' must come right after the name, so that setting PATH does not also remove
            // PATH_X. A setting without a value stops at this removal, which unsets the variable.
            return kv.size() > name.size() && kv[name.size()] == '=' && kv.starts_with(name);
        });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// The pointers borrow from v, which must outlive them and stay unchanged; the closing null ends
// the list as exec and spawn require.
std::vector<char *> c_strings(std::vector<std::string> &v) {
    std::vector<char *> out;
    for (std::string &s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The child for a run as another user, which a spawn cannot make.
pid_t fork_as_user(std::vector<char *> &args, const std::string &in_path,
                   const std::string &out_path, const std::string &err_path,
                   const RunOptions &opt) {
    // Flushed first, or the child would inherit a copy of any buffered output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the change of user, while the process still has the rights to reach the
        // private scratch directory.
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Closing comes after the redirection, so it wins over the dup2 above.
        if (opt.close_stdin) close(0);
        if (opt.close_stdout) close(1);
        gid_t gid = static_cast<gid_t>(opt.uid);
        // Groups go first: once setuid has given up root, neither group call would be permitted.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
            setuid(static_cast<uid_t>(opt.uid)) != 0)
            _exit(126);
        for (const auto &[name, value] : opt.env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Otherwise a spawn, which copies none of this process's memory; -1 when
// the program cannot be started (a child's exit 127).
pid_t spawn(std::vector<char *> &args, const std::string &in_path, const std::string &out_path,
            const std::string &err_path, const RunOptions &opt) {
    // env owns the strings that envp points into, so it has to live until posix_spawn returns.
    std::vector<std::string> env = child_environment(opt);
    std::vector<char *> envp = c_strings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so these closes undo the opens above.
    if (opt.close_stdin) posix_spawn_file_actions_addclose(&fa, 0);
    if (opt.close_stdout) posix_spawn_file_actions_addclose(&fa, 1);
    std::fflush(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, and takes args[0] as a
    // path without searching PATH.
    const int e = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return e == 0 ? pid : -1;
}

} // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &opt) {
    TempDir io;
    std::string in_path = opt.stdin_file.value_or(io.file("stdin"));
    if (!opt.stdin_file) write_file(in_path, opt.stdin_data);
    std::string out_path = opt.stdout_file.value_or(io.file("stdout"));
    std::string err_path = io.file("stderr");

    std::string rss_path = io.file("rss");
    std::vector<std::string> full;
    // The probe becomes the program started, with the report file as its first argument and the
    // real command after it.
    if (opt.measure_rss) full = {ICV_TEST_RSS_PROBE, rss_path};
    full.insert(full.end(), argv.begin(), argv.end());
    // args points into full, which must not change from here on.
    std::vector<char *> args = c_strings(full);

    const pid_t pid = opt.uid >= 0 ? fork_as_user(args, in_path, out_path, err_path, opt)
                                   : spawn(args, in_path, out_path, err_path, opt);
    RunResult r;
    if (pid < 0) {
        r.status = 127;
        return r;
    }
    int wstatus = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR only means trying
    // again.
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (!opt.stdout_file) r.out = read_file(out_path);
    r.err = read_file(err_path);
    // Throws if the probe left no file or no number in it.
    if (opt.measure_rss) r.max_rss_kib = std::stol(read_file(rss_path));
    return r;
}

} // namespace host_test
