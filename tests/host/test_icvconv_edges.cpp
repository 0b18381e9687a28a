// icvconv where a user or a hostile environment pushes it: outputs that
// fail or loop back into an input, signals, files that are not what they
// seem, and names and messages that must stay readable.  Expected results
// come from the meaning of the option, from Python's codecs, from ls, or
// from the files themselves, never from icvconv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_support.h"
#include "tests/support/python_peer.h"

using namespace host_test;

namespace {

const std::string icvconv_path = ICVCONV_PATH;
const std::string module_dir = ICV_TEST_MODULE_DIR;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// One run of icvconv with its descriptors and dispositions set up as a test
// needs them, waited for at most `timeout` seconds.
struct Spawn {
    std::vector<std::string> args;  // after the program name
    std::string in = "/dev/null";   // standard input, opened from this path
    std::optional<std::string> out; // standard output, appended to this path
    int in_fd = -1, out_fd = -1;    // or these descriptors
    std::vector<int> ignored;       // signals ignored from the start
    std::vector<std::pair<int, rlim_t>> limits;
    std::vector<std::pair<std::string, std::string>> env;
    double timeout = 20;
};

struct Outcome {
    bool finished = false; // else killed at the timeout
    int status = -1;       // exit status, or -1
    int signal = 0;        // the signal that ended it, or 0
    std::string err;
};

void child(const Spawn &s, const std::string &err_path) {
    int in = s.in_fd >= 0 ? s.in_fd : open(s.in.c_str(), O_RDONLY);
    int out = s.out_fd >= 0 ? s.out_fd
              : s.out       ? open(s.out->c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)
                            : open("/dev/null", O_WRONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int sig : s.ignored)
        signal(sig, SIG_IGN);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const auto &[what, value] : s.limits) {
        struct rlimit l = {value, value};
        setrlimit(what, &l);
    }
    for (const auto &[name, value] : s.env)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> argv = {icvconv_path};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    std::vector<char *> cargs;
    for (std::string &a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    _exit(127);
}

// Starts the run, calls `meanwhile` with its pid, then waits.
Outcome spawn(const Spawn &s, const std::function<void(pid_t)> &meanwhile = {}) {
    TempDir io;
    const std::string err_path = io.file("stderr");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) child(s, err_path);
    Outcome o;
    if (pid < 0) return o;
    if (meanwhile) meanwhile(pid);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(s.timeout);
    int ws = 0;
    while (waitpid(pid, &ws, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            o.err = read_file(err_path);
            return o;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    o.finished = true;
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    o.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
    o.err = read_file(err_path);
    return o;
}

std::vector<std::string> cp949_to_ucs4(std::vector<std::string> more) {
    std::vector<std::string> args = {"--module-dir", module_dir, "-f", "MS-CP949", "-t", "UCS-4LE"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string ucs4_of_ascii(const std::string &text) {
    std::string out;
    for (char c : text)
        out += std::string{c, 0, 0, 0};
    return out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Python 3 evaluating `expr` (bytes) on each of `data` (as `d`), in one
// run: what it gives for each.
std::vector<std::string> python_each(const std::string &expr,
                                     const std::vector<std::string> &data) {
    TempDir tmp;
    std::vector<std::string> paths;
    for (size_t i = 0; i < data.size(); ++i) {
        paths.push_back(tmp.file(std::to_string(i)));
        write_file(paths.back(), data[i]);
    }
    const std::optional<std::string> got = python_output("import sys\nfor p in sys.argv[1:]:\n"
                                                         "    d = open(p, 'rb').read()\n"
                                                         "    print((" +
                                                             expr + ").hex())",
                                                         "", paths);
    EXPECT_TRUE(got.has_value()) << "python3 failed";
    const std::string text = got.value_or("");
    std::vector<std::string> out;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string bytes;
        for (size_t i = at; i + 1 < nl; i += 2)
            bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        out.push_back(bytes);
    }
    EXPECT_EQ(out.size(), data.size());
    out.resize(data.size());
    return out;
}

// ---------------------------------------------------------------------------
// Output

TEST(IcvconvEdges, OutputAppendedToAnInputIsRefused) {
    TempDir tmp;
    const std::string f = tmp.file("f.txt"), g = tmp.file("g.txt");
    write_file(f, "text\n");
    write_file(g, "more\n");
    struct Case {
        std::vector<std::string> files;
        std::string in;
    } cases[] = {
        {{f}, "/dev/null"},
        {{g, f}, "/dev/null"},
        {{"-"}, f},
    };
    for (const Case &c : cases) {
        Spawn s;
        s.args = cp949_to_ucs4(c.files);
        s.in = c.in;
        s.out = f;
        s.timeout = 10;
        Outcome o = spawn(s);
        EXPECT_TRUE(o.finished && o.status == 1) << c.files.back() << ": " << o.err;
        const std::string named = c.files.back() == "-" ? "(standard input)" : f;
        EXPECT_TRUE(contains(o.err, named + ": input file is the output")) << o.err;
        EXPECT_EQ(read_file(f), "text\n") << "nothing is appended";
    }
    // Another file as the output is fine.
    Spawn s;
    s.args = cp949_to_ucs4({f});
    s.out = g;
    EXPECT_EQ(spawn(s).status, 0);
    EXPECT_EQ(read_file(g), "more\n" + ucs4_of_ascii("text\n"));
}

TEST(IcvconvEdges, TheFirstWriteErrorEndsTheRun) {
    // An endless input into output that fails: without stopping, the run
    // would never end.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]); // nobody reads: EPIPE, as SIGPIPE is ignored
    struct Case {
        std::optional<std::string> out;
        int out_fd;
        int err;
    } cases[] = {
        {"/dev/full", -1, ENOSPC},
        {std::nullopt, pipe_fds[1], EPIPE},
    };
    for (const Case &c : cases) {
        for (const char *mode : {"", "--dump", "-c"}) {
            Spawn s;
            s.args = cp949_to_ucs4({});
            if (*mode) s.args.push_back(mode);
            s.in = "/dev/zero";
            s.out = c.out;
            s.out_fd = c.out_fd;
            s.ignored = {SIGPIPE};
            s.timeout = 10;
            Outcome o = spawn(s);
            ASSERT_TRUE(o.finished) << std::strerror(c.err) << " " << mode << ": still running";
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_EQ(o.err, std::string("icvconv: write error on standard output: ") +
                                 std::strerror(c.err) + "\n");
        }
    }
    close(pipe_fds[1]);
}

// ---------------------------------------------------------------------------
// Signals during a conversion in place

// Runs `icvconv -o f f -` with standard input a pipe held open, so that the
// run waits with its temporary file made; calls `act` then, and lets the
// input end with `rest`.
Outcome in_place(const std::string &f, const Spawn &base, const std::function<void(pid_t)> &act,
                 const std::string &rest) {
    int fds[2]; // close-on-exec: the run must hold no write end itself
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    Spawn s = base;
    s.args = cp949_to_ucs4({"-o", f, f, "-"});
    s.in_fd = fds[0];
    const std::string dir = std::filesystem::path(f).parent_path();
    Outcome o = spawn(s, [&](pid_t pid) {
        close(fds[0]);
        // The temporary file is made, and the handlers set, before the
        // first input is read.
        for (int i = 0; i < 2000 && list_dir(dir).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        act(pid);
        // The run may be gone already: the write then fails with EPIPE, and
        // must not end this process with SIGPIPE.  Only for this write: the
        // runs spawned later must not inherit it ignored.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        if (write(fds[1], rest.data(), rest.size()) < 0) {
            // nothing to do: the outcome tells what became of the run
        }
        sigaction(SIGPIPE, &old, nullptr);
        close(fds[1]);
    });
    return o;
}

TEST(IcvconvEdges, ASignalIgnoredAtTheStartStaysIgnored) {
    // nohup, or a shell's trap '' HUP, must keep protecting the run.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGUSR1}) {
        TempDir tmp;
        const std::string f = tmp.file("f.txt");
        write_file(f, "first\n");
        Spawn s;
        s.ignored = {sig};
        Outcome o = in_place(
            f, s, [&](pid_t pid) { kill(pid, sig); }, "second\n");
        EXPECT_TRUE(o.finished && o.status == 0 && o.signal == 0)
            << strsignal(sig) << ": status " << o.status << ", signal " << o.signal << o.err;
        EXPECT_EQ(read_file(f), ucs4_of_ascii("first\nsecond\n")) << strsignal(sig);
        EXPECT_EQ(list_dir(tmp.path()).size(), 1u) << strsignal(sig);
    }
}

TEST(IcvconvEdges, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
    const int signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,  SIGUSR1, SIGUSR2,
                           SIGALRM,   SIGXCPU, SIGXFSZ, SIGPIPE,  SIGPROF, SIGTRAP,
                           SIGVTALRM, SIGSYS,  SIGIO,   SIGRTMIN, SIGRTMAX};
    for (int sig : signals) {
        TempDir tmp;
        const std::string f = tmp.file("f.txt");
        write_file(f, "first\n");
        Outcome o = in_place(
            f, Spawn{}, [&](pid_t pid) { kill(pid, sig); }, "second\n");
        EXPECT_TRUE(o.finished && o.signal == sig)
            << strsignal(sig) << ": status " << o.status << ", signal " << o.signal;
        EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"f.txt"}) << strsignal(sig);
        EXPECT_EQ(read_file(f), "first\n") << strsignal(sig);
    }
    // The file size limit, as (ulimit -f ...; icvconv -o f f) meets it.
    TempDir tmp;
    const std::string f = tmp.file("f.txt"), text(300 * 1024, 'a');
    write_file(f, text);
    Spawn s;
    s.args = cp949_to_ucs4({"-o", f, f});
    s.limits = {{RLIMIT_FSIZE, 100 * 1024}};
    Outcome o = spawn(s);
    EXPECT_TRUE(o.finished && o.signal == SIGXFSZ) << o.status << " " << o.signal << o.err;
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"f.txt"});
    EXPECT_TRUE(read_file(f) == text);
}

TEST(IcvconvEdges, TheNewFileIsOnDiskBeforeItReplacesTheOld) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' runtime must come first in the preload list";
    TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path());
    const std::string f = dir + "/f.txt", log = dir + "/../" +
                                                std::filesystem::path(dir).filename().string() +
                                                ".sync-log";
    write_file(f, "text\n");
    Spawn s;
    s.args = cp949_to_ucs4({"-o", f, f});
    s.env = {{"LD_PRELOAD", ICV_TEST_TRACE_SYNC}, {"ICV_TRACE_SYNC", log}};
    Outcome o = spawn(s);
    const std::string trace = read_file(log);
    std::remove(log.c_str());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(f), ucs4_of_ascii("text\n"));
    // fsync of the temporary file, its rename over the old one, fsync of
    // the directory, in this order.
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = trace.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(trace.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << trace;
    const std::string temp = lines[0].substr(std::strlen("fsync "));
    EXPECT_EQ(lines[0].rfind("fsync " + dir + "/.icvconv-", 0), 0u) << trace;
    EXPECT_EQ(lines[1], "rename " + temp + " " + f) << trace;
    EXPECT_EQ(lines[2], "fsync " + dir) << trace;
}

// ---------------------------------------------------------------------------
// The aliases file

TEST(IcvconvEdges, OnlyARegularAliasesFileOfASaneSizeIsRead) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *why; // in the warning; nullptr: read
    } cases[] = {
        {"regular", [](const std::string &p) { write_file(p, "korean MS-CP949\n"); }, nullptr},
        {"fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "not a regular file"},
        {"device", [](const std::string &p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"directory", [](const std::string &p) { std::filesystem::create_directory(p); },
         "not a regular file"},
        {"huge",
         [](const std::string &p) {
             write_file(p, "korean MS-CP949\n" + std::string(2 * 1024 * 1024, '#') + "\n");
         },
         "larger than 1 MiB"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::filesystem::create_symlink(module_dir + "/MS-CP949%UTF-8.so",
                                        dir.file("MS-CP949%UTF-8.so"));
        c.make(dir.file("aliases"));
        const std::string warning =
            c.why ? "icvhost: warning: " + dir.file("aliases") + " skipped: " + c.why + "\n" : "";
        Spawn s;
        s.args = {"--module-dir", dir.path(), "-f", "korean", "-t", "utf-8"};
        s.timeout = 10;
        if (!sanitized) s.limits = {{RLIMIT_AS, rlim_t{4} << 30}};
        Outcome o = spawn(s);
        ASSERT_TRUE(o.finished) << c.what << ": still running";
        EXPECT_EQ(o.status, c.why ? 1 : 0) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.substr(0, warning.size()), warning) << c.what;
        s.args = {"--module-dir", dir.path(), "-l"};
        o = spawn(s);
        ASSERT_TRUE(o.finished) << c.what << " -l: still running";
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        // -l also names the transliteration library it found, on a line of
        // its own after the warnings.
        EXPECT_EQ(o.err.substr(0, o.err.find("icvconv: transliteration library:")), warning)
            << c.what;
    }
}

// ---------------------------------------------------------------------------
// Counts and positions of illegal input

TEST(IcvconvEdges, EachIllegalSequenceCountsOnceAsTheReaderDelimitsIt) {
    // Python's UTF-8 decoder writes one U+FFFD for each sequence the
    // module drops.
    const std::vector<std::string> inputs = {
        "\xED\xA0\x80\xED\xB0\x80"
        "A",
        "\xE0\x80\x80",
        "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80",
        "\xC0\x80",
        "a\xF5\xBF\xBFz",
        "\xE2\x82", // cut short at the end
    };
    const std::vector<std::string> counts =
        python_each("str(d.decode('utf-8', 'replace').count('\\ufffd')).encode()", inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string &in = inputs[i], &count = counts[i];
        RunResult r =
            run({icvconv_path, "--module-dir", module_dir, "-c", "-f", "UTF-8", "-t", "MS-CP949"},
                input(in));
        EXPECT_EQ(r.status, 0) << hex_bytes(in);
        EXPECT_EQ(r.err, "icvconv: (standard input): " + count + " illegal sequence" +
                             (count == "1" ? "" : "s") + " dropped\n")
            << hex_bytes(in);
    }
}

TEST(IcvconvEdges, AColumnCountsEachDroppedSequenceAsOneCharacter) {
    // The character the target lacks, after illegal input that -c drops:
    // its line and column are where Python's replacing decoder puts it.
    const std::vector<std::string> befores = {"\x80\x80\x80", "ab\xFF\ncd\xED\xA0\x80",
                                              "\xE0\x80\x80x", "\n\xC3"};
    const std::vector<std::string> wheres = python_each(
        "(lambda t: ('%d:%d' % (t.count('\\n') + 1, len(t) - t.rfind('\\n'))).encode())("
        "d.decode('utf-8', 'replace'))",
        befores);
    for (size_t i = 0; i < befores.size(); ++i) {
        const std::string &before = befores[i], &where = wheres[i];
        RunResult r =
            run({icvconv_path, "--module-dir", module_dir, "-c", "-f", "UTF-8", "-t", "MS-CP949"},
                input(before + "\xC3\xA9"));
        EXPECT_EQ(r.status, 1) << hex_bytes(before);
        EXPECT_TRUE(contains(r.err, "(standard input):" + where + ": cannot convert U+00E9"))
            << hex_bytes(before) << ": " << r.err;
    }
}

TEST(IcvconvEdges, WhatCameBeforeACharacterTheTargetLacksIsWrittenWhole) {
    // Replaced by the module, illegal input right before the character
    // counts as what came before it.  Python: the text before the first
    // character CP949 lacks, each sequence as '?'.
    const std::vector<std::string> inputs = {"\x9a\xdar|#(\xdb\xc8\xae", "\xdb\xc8\xae",
                                             "ab\xff\xc3\xa9"};
    const std::vector<std::string> want = python_each(
        "(lambda t: (lambda n: t[:n].replace('\\ufffd', '?').encode('cp949'))(next(i for i, c in "
        "enumerate(t) if c != '\\ufffd' and not c.encode('cp949', 'ignore'))))(d.decode('utf-8', "
        "'replace'))",
        inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const char *size : {"65536", "1"}) {
            RunResult r = run({icvconv_path, "--module-dir", module_dir, "--buffer-size", size,
                               "--illegal=replace", "-f", "UTF-8", "-t", "MS-CP949"},
                              input(inputs[i]));
            EXPECT_EQ(r.status, 1) << hex_bytes(inputs[i]);
            EXPECT_EQ(r.out, want[i]) << hex_bytes(inputs[i]) << " size " << size;
        }
    }
}

// ---------------------------------------------------------------------------
// U+FEFF in UCS-4 input

TEST(IcvconvEdges, AMarkIsDroppedOnlyAtTheStartOfUcs4Input) {
    // Python's utf-32 codec takes a mark at the start (and only there) for
    // the byte order; its utf-32-le and -be codecs, for text without one,
    // take every U+FEFF as a character.  The character U+FEFF is not in
    // CP949: written as its hex form, it shows where it was kept.
    const std::vector<std::vector<uint32_t>> texts = {
        {'a', 0xFEFF, 'b'}, {0xFEFF, 'a', 'b'},           {'a', 'b', 0xFEFF},
        {0xFEFF},           {0xFEFF, 0xAC00, 0xFEFF},     {'a', 0xFEFF, 0xFEFF, 'b'},
        {'\n', 0xFEFF},     {'a', 'b', 0xFEFF, 0xE9, 'c'}};
    for (const char *order : {"le", "be"}) {
        std::vector<std::string> encoded;
        for (const std::vector<uint32_t> &t : texts) {
            std::string e;
            for (uint32_t v : t)
                for (int k = 0; k < 4; ++k)
                    e += static_cast<char>(v >> (8 * (std::string(order) == "le" ? k : 3 - k)));
            encoded.push_back(e);
        }
        // Each character CP949 lacks (U+FEFF, U+00E9) as the hex form of
        // its bytes.
        const std::vector<std::string> want =
            python_each("(lambda t: ''.join(''.join('NI--%02X' % b for b in c.encode('utf-32-" +
                            std::string(order) +
                            "')) if c in '\\ufeff\\u00e9' else c for c in t).encode('cp949'))("
                            "d.decode('utf-32') if d.startswith('\\ufeff'.encode('utf-32-" +
                            order + "')) else d.decode('utf-32-" + order + "'))",
                        encoded);
        for (size_t i = 0; i < texts.size(); ++i) {
            for (const char *size : {"65536", "4", "8"}) {
                RunResult r =
                    run({icvconv_path, "--module-dir", module_dir, "--buffer-size", size,
                         "--non-identical=hex", "-f",
                         std::string(order) == "le" ? "UCS-4LE" : "UCS-4BE", "-t", "MS-CP949"},
                        input(encoded[i]));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, want[i])
                    << order << " " << hex_bytes(encoded[i]) << " size " << size;
                // Stopping at the first one kept, also where a read begins
                // with it, and never writing it as '?'.
                const size_t kept = want[i].find("NI--");
                r = run({icvconv_path, "--module-dir", module_dir, "--buffer-size", size, "-s",
                         "-f", std::string(order) == "le" ? "UCS-4LE" : "UCS-4BE", "-t",
                         "MS-CP949"},
                        input(encoded[i]));
                EXPECT_EQ(r.status, kept == std::string::npos ? 0 : 1) << hex_bytes(encoded[i]);
                EXPECT_EQ(r.out, want[i].substr(0, kept))
                    << order << " " << hex_bytes(encoded[i]) << " size " << size << " stop";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Help, names and suffixes

TEST(IcvconvEdges, HelpAndVersionThatCannotBeWrittenFail) {
    for (const char *option : {"--help", "--version", "-h", "-V"}) {
        Spawn s;
        s.args = {option};
        s.out = "/dev/full";
        Outcome o = spawn(s);
        EXPECT_EQ(o.status, 1) << option;
        EXPECT_EQ(o.err, "icvconv: write error: " + std::string(std::strerror(ENOSPC)) + "\n")
            << option;
    }
}

TEST(IcvconvEdges, NamesWithControlBytesAreQuotedAsLsQuotesThem) {
    const std::string names[] = {"a\nb", "\x1b[2Jx", "it's\nx", "tab\there", "end\n", "\x01"};
    TempDir tmp;
    auto in_tmp = [&](const std::vector<std::string> &argv) {
        std::vector<std::string> sh = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                       tmp.path()};
        sh.insert(sh.end(), argv.begin(), argv.end());
        return run(sh);
    };
    for (const std::string &name : names) {
        const std::string path = tmp.file(name);
        write_file(tmp.file(name + ".missing"), "");
        const std::string missing =
            in_tmp({"/bin/ls", "--quoting-style=shell-escape", "-d", "--", name + ".missing"}).out;
        std::remove(tmp.file(name + ".missing").c_str());
        write_file(path, "ok\xFF");
        // Run where the file is, so that the name is the one ls quoted.
        const std::string quoted =
            in_tmp({"/bin/ls", "--quoting-style=shell-escape", "-d", "--", name}).out;
        ASSERT_FALSE(quoted.empty());
        ASSERT_FALSE(missing.empty());
        RunResult r = in_tmp({icvconv_path, "--module-dir", module_dir, "--check", "-f", "MS-CP949",
                              "--", name, name + ".missing"});
        const std::string shown = quoted.substr(0, quoted.size() - 1);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  shown + ":1:3: illegal bytes FF (byte offset 2)\n" +
                      "2 files checked: 0 ok, 1 with illegal input (1 sequence), 1 could not "
                      "be read\n")
            << shown;
        EXPECT_TRUE(contains(r.err, "cannot open input file " +
                                        missing.substr(0, missing.size() - 1) + ": "))
            << r.err;
        std::remove(path.c_str());
    }
}

TEST(IcvconvEdges, AnEmptySuffixOfTheTargetNameIsNone) {
    for (const char *to : {"UTF-8//", "utf-8////", "UTF-8//TRANSLIT//"}) {
        RunResult r = run({icvconv_path, "--module-dir", module_dir, "-f", "MS-CP949", "-t", to},
                          input("ab\xB0\xA1"));
        EXPECT_EQ(r.status, 0) << to << ": " << r.err;
        EXPECT_EQ(r.out, "ab\xEA\xB0\x80") << to;
    }
}

} // namespace
