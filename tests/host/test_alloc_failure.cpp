// Every allocation failing in turn: the host library (in this process, with
// the failing allocator linked in) and the icvconv program (as a black box,
// with the allocator preloaded).  Whatever fails, nothing may abort, leak or
// leave files behind, and a failure must be reported as lack of memory.
#include "icv_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "fail_alloc.h"
#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;

// Makes the fake module's open fail with EPERM.
constexpr int fake_fail_open = 0x40000000;

// A sweep stops here even if the allocations never run out: a bound far
// above what any scenario needs, so that a fault cannot loop forever.
constexpr long max_allocations = 20000;

// ---------------------------------------------------------------------------
// The library.  A scenario runs in a fresh thread, so that a thread's first
// use of the library's per-thread state is among what is swept; it must not
// allocate itself, and returns 0 when every call succeeded with the right
// result, else the errno of the call that failed (-1: a wrong result).

const char cp949_text[] = "A\xB0\xA1 \xC7\xD1\xB1\xDB\n\x81\x41z";

struct Expected {
    std::string ucs4; // cp949_text through glibc
    int modules = 0;  // module files icv_list() reports in module_dir
    int aliases = 0;  // aliases icv_list_aliases() reports for aliases_dir()
};

Expected &expected() {
    static Expected e;
    return e;
}

bool same(const char *buf, size_t len, const std::string &want) {
    return len == want.size() && std::memcmp(buf, want.data(), len) == 0;
}

int convert_with(icv_handle *h) {
    char in[sizeof cp949_text];
    std::memcpy(in, cp949_text, sizeof in);
    char out[256];
    char *ip = in, *op = out;
    size_t il = sizeof cp949_text - 1, ol = sizeof out;
    if (icv_convert(h, &ip, &il, &op, &ol) == FAIL) return errno;
    if (icv_convert(h, nullptr, nullptr, &op, &ol) == FAIL) return errno;
    if (!same(out, sizeof out - ol, expected().ucs4)) return -1;
    il = sizeof cp949_text - 1;
    ol = sizeof out;
    if (icv_convert_string(h, in, &il, out, &ol, 0) == FAIL) return errno;
    if (!same(out, sizeof out - ol, expected().ucs4)) return -1;
    int flags = 0;
    if (icv_ctl(h, ICV_CTL_GET_FLAGS, &flags) == -1) return errno;
    return flags == ICV_DISCARD_ILLEGAL ? 0 : -1;
}

int open_convert_close(icv_handle *h) {
    if (h == nullptr) return errno;
    int r = convert_with(h);
    if (icv_close(h) != 0 && r == 0) r = errno;
    return r;
}

extern "C" int count_module(const char *, const char *, const char *, void *arg) {
    ++*static_cast<int *>(arg);
    return 0;
}

// Lists `dir`, or the search path (which holds module_dir) when it is null.
int list_modules(const char *dir) {
    int n = 0;
    if (icv_list(dir, count_module, &n) != 0) return errno;
    return n >= expected().modules && (dir == nullptr || n == expected().modules) ? 0 : -1;
}

// A directory with the fake module and an aliases file that names it.
const std::string &aliases_dir() {
    static TempDir dir;
    static const bool made = [] {
        std::filesystem::copy_file(fake_dir + "/FAKE%GOOD.so", dir.file("FAKE%GOOD.so"));
        write_file(dir.file("aliases"), "# for the sweep\nPRETEND FAKE\n");
        return true;
    }();
    (void)made;
    return dir.path();
}

int open_close_in(const std::string &dir, const char *to, const char *from) {
    icv_handle *h = icv_open_in(dir.c_str(), to, from, 0);
    if (h == nullptr) return errno;
    icv_close(h);
    return 0;
}

extern "C" int count_alias(const char *, const char *, void *arg) {
    ++*static_cast<int *>(arg);
    return 0;
}

int list_aliases(const char *dir) {
    int n = 0;
    if (icv_list_aliases(dir, count_alias, &n) != 0) return errno;
    return n == expected().aliases ? 0 : -1;
}

int open_expecting_failure(const char *to, int flags) {
    icv_handle *h = icv_open_in(fake_dir.c_str(), to, "FAKE", flags);
    if (h == nullptr) return errno;
    icv_close(h);
    return 0;
}

struct LibraryScenario {
    const char *name;
    std::function<int()> run;
    int result; // what it returns when memory does not run out
};

const std::vector<LibraryScenario> &library_scenarios() {
    static const std::vector<LibraryScenario> s = {
        {"open in a directory, convert, close",
         [] {
             return open_convert_close(
                 icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", ICV_DISCARD_ILLEGAL));
         },
         0},
        {"open through the search path",
         [] { return open_convert_close(icv_open("UCS-4LE", "MS-CP949", ICV_DISCARD_ILLEGAL)); },
         0},
        {"open by aliases in any case",
         [] {
             return open_convert_close(
                 icv_open_in(module_dir.c_str(), "ucs4le", "cp949", ICV_DISCARD_ILLEGAL));
         },
         0},
        {"open by a name of a directory's aliases file",
         [] { return open_close_in(aliases_dir(), "good", "PRETEND"); }, 0},
        {"list the aliases", [] { return list_aliases(aliases_dir().c_str()); }, 0},
        {"list a directory", [] { return list_modules(module_dir.c_str()); }, 0},
        {"list the search path", [] { return list_modules(nullptr); }, 0},
        {"a module that is absent", [] { return open_expecting_failure("ABSENT", 0); }, ENOENT},
        {"a module of another version", [] { return open_expecting_failure("VERSION2", 0); },
         ELIBBAD},
        {"a module whose open fails", [] { return open_expecting_failure("GOOD", fake_fail_open); },
         EPERM},
        {"a refused name", [] { return icv_check_name("../x") == 0 ? 0 : errno; }, EINVAL},
    };
    return s;
}

// What one run saw, recorded in the run's thread without allocating.
struct Outcome {
    int result = 0;
    bool hit = false;
    char message[512] = "";
};

Outcome run_failing_at(const LibraryScenario &s, long n) {
    Outcome o;
    std::thread t([&] {
        fail_alloc_arm(n);
        errno = 0;
        o.result = s.run();
        o.hit = fail_alloc_hit() != 0;
        fail_alloc_arm(0);
        std::snprintf(o.message, sizeof o.message, "%s", icv_last_error());
        // The loader keeps its last message until it is asked again.
        dlerror();
        dlerror();
    });
    t.join();
    return o;
}

// Sweeps one scenario; returns "" or what went wrong.  The first pass fills
// one-time caches of the C runtime (the unwinder, the loader), so block
// counts are compared on the second.
std::string sweep_library(const LibraryScenario &s) {
    for (int pass = 0; pass < 2; ++pass) {
        for (long n = 1; n <= max_allocations; ++n) {
            long before = fail_alloc_live();
            Outcome o = run_failing_at(s, n);
            long after = fail_alloc_live();
            std::string at = std::string(s.name) + ", allocation " + std::to_string(n) + ": ";
            if (o.result != s.result &&
                !(o.hit && o.result == ENOMEM && std::strstr(o.message, "memory") != nullptr))
                return at + "returned " + std::to_string(o.result) + " (" + o.message + ")";
            if (pass == 1 && after != before)
                return at + std::to_string(after - before) + " blocks left allocated";
            if (!o.hit) break;
            if (n == max_allocations) return at + "never ran out of allocations";
        }
    }
    return "";
}

class AllocFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        Expected &e = expected();
        e.ucs4 = *peer_convert("UCS-4LE", "CP949", cp949_text);
        e.modules = 0;
        ASSERT_EQ(icv_list(module_dir.c_str(), count_module, &e.modules), 0) << icv_last_error();
        ASSERT_GT(e.modules, 0);
        e.aliases = 0;
        ASSERT_EQ(icv_list_aliases(aliases_dir().c_str(), count_alias, &e.aliases), 0);
        setenv("ICV_MODULE_PATH", ("/nonexistent:" + module_dir).c_str(), 1);
    }
    void TearDown() override { unsetenv("ICV_MODULE_PATH"); }
};

TEST_F(AllocFailure, LibraryReportsEachFailedAllocationAsENOMEMAndLeaksNothing) {
    for (const LibraryScenario &s : library_scenarios()) {
        // Unarmed, the scenario must give its own result, or the sweep
        // would accept anything.
        Outcome clean = run_failing_at(s, 0);
        ASSERT_EQ(clean.result, s.result) << s.name << ": " << clean.message;
        EXPECT_EQ(sweep_library(s), "");
    }
}

// ---------------------------------------------------------------------------
// icvconv, run with the allocator preloaded: the Nth allocation of the whole
// process fails, N = 1, 2, ... until a run never reaches N.

struct ProgramScenario {
    const char *name;
    std::vector<std::string> args; // after the program name; "@in", "@out" are files
    std::string input;             // contents of "@in" and of standard input
    int status;                    // exit status when memory does not run out
    bool converts_all = false;     // then the output is glibc's conversion of the input
};

const std::string korean_text = std::string(cp949_text) + "\xB0\xA2\xB0\xA3 text\n";
const std::string module_dir_option = "--module-dir=" + module_dir;
const std::vector<std::string> to_ucs4 = {"-f", "MS-CP949", "-t", "UCS-4LE"};

std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct ProgramRun {
    RunResult result;
    std::map<std::string, std::string> files; // the run's directory afterwards
    bool hit = false;
};

ProgramRun run_program(const ProgramScenario &s, long n) {
    TempDir dir;
    write_file(dir.file("in"), s.input);
    std::vector<std::string> argv = {ICVCONV_PATH};
    for (const std::string &a : s.args)
        argv.push_back(a == "@in" ? dir.file("in") : a == "@out" ? dir.file("out") : a);
    TempDir meta; // outside the run's directory, so as not to count as left behind
    RunOptions opt = input(s.input);
    opt.set_env("ICV_MODULE_PATH", "/nonexistent:" + module_dir);
    if (n > 0) {
        opt.set_env("LD_PRELOAD", ICV_TEST_FAIL_ALLOC_PRELOAD)
            .set_env("ICV_FAIL_ALLOC_AT", std::to_string(n))
            .set_env("ICV_FAIL_ALLOC_REPORT", meta.file("hit"));
    }
    ProgramRun r;
    r.result = run(argv, opt);
    r.hit = !list_dir(meta.path()).empty();
    for (const std::string &name : list_dir(dir.path()))
        r.files[name] = read_file(dir.file(name));
    return r;
}

bool says_memory(const std::string &err) {
    return err.find("memory") != std::string::npos || err.find("Memory") != std::string::npos;
}

// Returns "" or what went wrong with the run that failed allocation `n`.
std::string judge(const ProgramScenario &s, long n, const ProgramRun &clean, const ProgramRun &r) {
    std::string at = std::string(s.name) + ", allocation " + std::to_string(n) + ": ";
    if (r.result.status == -1) return at + "killed by a signal; stderr: " + r.result.err;
    for (const auto &[name, data] : r.files)
        if (clean.files.count(name) == 0) return at + "left the file " + name;
    bool as_clean = r.result.status == clean.result.status && r.result.out == clean.result.out &&
                    r.files == clean.files;
    if (!r.hit && !as_clean) return at + "differs from the run without a failure";
    if (r.hit && !as_clean && (r.result.status == 0 || !says_memory(r.result.err)))
        return at + "exit " + std::to_string(r.result.status) + ", stderr: " + r.result.err;
    return "";
}

void sweep_program(const std::vector<ProgramScenario> &scenarios) {
    for (const ProgramScenario &s : scenarios) {
        ProgramRun clean = run_program(s, 0);
        ASSERT_EQ(clean.result.status, s.status) << s.name << ": " << clean.result.err;
        if (s.converts_all) {
            std::string out =
                clean.result.out + (clean.files.count("out") ? clean.files["out"] : "");
            ASSERT_EQ(out, *peer_convert("UCS-4LE", "CP949", s.input)) << s.name;
        }
        std::string problem;
        long n = 1;
        for (; n <= max_allocations && problem.empty(); ++n) {
            ProgramRun r = run_program(s, n);
            problem = judge(s, n, clean, r);
            if (!r.hit) break;
        }
        EXPECT_EQ(problem, "");
        EXPECT_LE(n, max_allocations) << s.name << ": never ran out of allocations";
    }
}

TEST_F(AllocFailure, IcvconvNeverAbortsAndSaysMemoryRanOut) {
    sweep_program({
        {"standard input to output", args({module_dir_option}, to_ucs4), korean_text, 0, true},
        {"search path, discarding illegal input, a file to output",
         args({"-c"}, args(to_ucs4, {"@in"})), "a\xFF" + korean_text, 0},
        {"illegal input stops", args({module_dir_option}, args(to_ucs4, {"@in"})), "a\xB0\x0A", 1},
        {"string mode", args({module_dir_option, "--string"}, args(to_ucs4, {"@in"})), korean_text,
         0, true},
        {"listing a directory", {module_dir_option, "-l"}, "", 0},
        {"listing the search path", {"-l"}, "", 0},
        // Standard input, as the report names the files it checks.
        {"checking input, by typed names",
         {module_dir_option, "--check", "-f", "cp949", "-t", "ucs4le", "-", "-"},
         "a\xB0\x0A" + korean_text + "\xB0",
         1},
        {"replacing illegal input to the end, counted",
         args({"--illegal=hex"}, args(to_ucs4, {"@in"})), "a\xB0\x0A" + korean_text + "\xB0", 0},
    });
}

// -o writes its file in place, and through a temporary file beside it only
// when it is also an input: no allocation failing at any point may leave
// that temporary file behind.
TEST_F(AllocFailure, IcvconvOutputFileLeavesNothingBehind) {
    sweep_program({
        {"file to -o", args({module_dir_option, "-o", "@out"}, args(to_ucs4, {"@in"})), korean_text,
         0, true},
        {"-o naming its own input", args({module_dir_option, "-o", "@in"}, args(to_ucs4, {"@in"})),
         korean_text, 0},
    });
}

} // namespace
