// Tests of icvconv's parallel runs and trees.  A run with -j 8 and small
// pieces must be the run with -j 1, byte for byte on both outputs and in its
// status, whatever the pair, the behaviour and where the errors fall; trees
// are checked against glibc's conversion (a peer) and the documented
// meaning of each option.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string icvconv_path = ICVCONV_PATH;
const std::string module_dir = ICV_TEST_MODULE_DIR;

RunResult icvconv(const std::string &from, const std::string &to,
                  const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     from,         "-t",           to};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}

// The bytes of code point `cp` in a Unicode form (also ill-formed values).
std::string encode(const std::string &form, uint32_t cp) {
    std::string out;
    auto put = [&](uint32_t v, int size, bool big) {
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
    };
    if (form == "UTF-8") return utf8_of(cp);
    const bool big = form.back() == 'E' && form[form.size() - 2] == 'B';
    if (form.rfind("UCS-4", 0) == 0) {
        put(cp, 4, big);
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
        put(0xD800 + ((cp - 0x10000) >> 10), 2, big);
        put(0xDC00 + ((cp - 0x10000) & 0x3FF), 2, big);
    } else {
        put(cp, 2, big);
    }
    return out;
}

std::string encode_all(const std::string &form, const std::vector<uint32_t> &cps) {
    std::string out;
    for (uint32_t cp : cps)
        out += encode(form, cp);
    return out;
}

// Random text in `codeset` with newlines, characters of every length, hex
// forms to restore, and now and then an illegal sequence or a character
// that MS-CP949 lacks (one token in `rare`).  The byte encodings share
// their two-byte codes here: B0A1 and B3AA are in each, A2E6 (the euro sign)
// in WINDOWS-949 alone, C9A1 (a user-defined row) in both code pages.
std::string random_text(const std::string &codeset, std::mt19937 &rng, size_t tokens, int rare) {
    const bool cp949 = codeset == "MS-CP949" || codeset == "WINDOWS-949" || codeset == "EUC-KR";
    const std::vector<std::string> common =
        cp949 ? std::vector<std::string>{"ab ", "\xB0\xA1\xB3\xAA", "\n", "\r\n", "IL--B0", "x"}
              : std::vector<std::string>{
                    encode_all(codeset, {'a', 'b', ' '}), encode_all(codeset, {0xAC00, 0xD55C}),
                    encode(codeset, '\n'),
                    encode_all(codeset, {'N', 'I', '-', '-', 'A', '1', 'A', '2'}),
                    encode_all(codeset, {'I', 'L', '-', '-', 'F', 'F'})};
    std::vector<std::string> odd;
    if (cp949) {
        odd = {"\xFF", "\xB0\n", "\xA2\xE6", "\x80", "\xC9\xA1"};
    } else {
        odd = {encode(codeset, 0xE9), encode(codeset, 0x1F600), encode(codeset, 0x2122)};
        if (codeset == "UTF-8") odd.insert(odd.end(), {"\xFF", "\xE0\n", "\xC3"});
        if (codeset.rfind("UTF-16", 0) == 0) odd.push_back(encode(codeset, 0xD800));
        if (codeset.rfind("UCS-4", 0) == 0) odd.push_back(encode(codeset, 0x110000));
    }
    std::string out;
    for (size_t i = 0; i < tokens; ++i) {
        if (static_cast<int>(rng() % static_cast<unsigned>(rare)) == 0)
            out += odd[rng() % odd.size()];
        else
            out += common[rng() % common.size()];
    }
    return out;
}

struct Pair {
    std::string from, to;
};

void PrintTo(const Pair &p, std::ostream *os) {
    *os << p.from << " to " << p.to;
}

const Pair pairs[] = {
    {"MS-CP949", "UTF-8"},
    {"MS-CP949", "UTF-16LE"},
    {"MS-CP949", "UTF-16BE"},
    {"MS-CP949", "UCS-4LE"},
    {"MS-CP949", "UCS-4BE"},
    {"UTF-8", "MS-CP949"},
    {"UTF-16LE", "MS-CP949"},
    {"UTF-16BE", "MS-CP949"},
    {"UCS-4LE", "MS-CP949"},
    {"UCS-4BE", "MS-CP949"},
    // The other byte encodings, each way, on a form of each kind.
    {"WINDOWS-949", "UTF-8"},
    {"UTF-16LE", "WINDOWS-949"},
    {"EUC-KR", "UCS-4BE"},
    {"UTF-8", "EUC-KR"},
};

bool byte_encoding(const std::string &codeset) {
    return codeset == "MS-CP949" || codeset == "WINDOWS-949" || codeset == "EUC-KR";
}

// Every behaviour that the pair allows.
std::vector<std::vector<std::string>> behaviours(const Pair &p) {
    std::vector<std::vector<std::string>> b = {
        {},
        {"-s"},
        {"--illegal=discard"},
        {"--illegal=replace"},
        {"--illegal=hex"},
        {"--restore-hex=illegal"},
        {"--restore-hex=both", "--illegal=hex"},
        {"--string"},
        {"--string", "--illegal=replace"},
    };
    if (byte_encoding(p.from)) {
        b.push_back({"--check"});
        b.push_back({"--dump"});
        b.push_back({"--dump", "--illegal=hex"});
    } else {
        for (const char *mode : {"discard", "hex", "replace", "translit"})
            b.push_back({std::string("--non-identical=") + mode});
        b.push_back({"--non-identical=hex", "--illegal=replace"});
        // The characters MS-CP949 lacks, listed by their line and column.
        b.push_back({"--check"});
    }
    return b;
}

std::string describe(const std::vector<std::string> &args) {
    std::string s;
    for (const std::string &a : args)
        s += " " + a;
    return s;
}

class ParallelEqualsSerial : public ::testing::TestWithParam<Pair> {};

// Two files whose first errors fall at random places (a rare one, then a
// denser one), plus one that does not exist, then standard input: -j 8 with
// pieces of 97 bytes against -j 1.
TEST_P(ParallelEqualsSerial, EveryBehaviour) {
    const Pair &p = GetParam();
    TempDir tmp;
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(p.from + p.to)));
    for (const std::vector<std::string> &args : behaviours(p)) {
        const std::string a = tmp.file("a.txt"), b = tmp.file("b.txt");
        // A byte-order mark starts one file of a Unicode form: dropped, with
        // a note, before a code page.
        const std::string mark = byte_encoding(p.from) ? "" : encode(p.from, 0xFEFF);
        write_file(a, mark + random_text(p.from, rng, 600, 400));
        write_file(b, random_text(p.from, rng, 400, 40));
        // Standard input as a regular file is cut like any file: once per pair.
        for (int k = 0; k < (args.empty() ? 2 : 1); ++k) {
            const bool from_stdin = k == 1;
            std::vector<std::string> files = {a, tmp.file("missing.txt"), b};
            if (from_stdin) files = {"-"};
            const RunOptions in = from_stdin ? input_file(b) : RunOptions();
            std::vector<std::string> serial = {"-j", "1"},
                                     parallel = {"-j", "8", "--piece-size=97"};
            for (auto *v : {&serial, &parallel}) {
                v->insert(v->end(), args.begin(), args.end());
                v->insert(v->end(), files.begin(), files.end());
            }
            const RunResult one = icvconv(p.from, p.to, serial, in);
            const RunResult eight = icvconv(p.from, p.to, parallel, in);
            const std::string what =
                p.from + " to " + p.to + describe(args) + (from_stdin ? " < b" : "");
            EXPECT_EQ(one.status, eight.status) << what;
            EXPECT_TRUE(one.out == eight.out)
                << what << ": " << one.out.size() << " bytes serially, " << eight.out.size()
                << " in parallel";
            EXPECT_EQ(one.err, eight.err) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ParallelEqualsSerial, ::testing::ValuesIn(pairs),
                         [](const ::testing::TestParamInfo<Pair> &i) {
                             std::string n = i.param.from + "_" + i.param.to;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Trees.  CP949 text, its UTF-8 form by glibc, and files of every kind.
const std::string korean = "\xC7\xD1\xB1\xB9\xBE\xEE abc\n\xB0\xA1\xB3\xAA\n";

std::string peer_utf8(const std::string &cp949) {
    std::optional<std::string> utf8 = peer_convert("UTF-8", "CP949", cp949);
    EXPECT_TRUE(utf8.has_value());
    return utf8.value_or("");
}

// src/1.txt converts; src/b/2.txt has FF at line 2, column 3, byte offset
// 6; src/3.bin has a NUL in its first block; src/4.txt is ASCII;
// src/link.txt is a symbolic link to 1.txt.
struct Tree {
    TempDir tmp;
    std::string src = tmp.file("src");
    const std::string bad = "ab\ncd\xFF"
                            "ef\n",
                      binary = std::string("PK\0\x03", 4) + korean, ascii = "plain\n";
    Tree() {
        mkdir(src.c_str(), 0777);
        mkdir((src + "/b").c_str(), 0777);
        write_file(src + "/1.txt", korean);
        chmod((src + "/1.txt").c_str(), 0640);
        write_file(src + "/b/2.txt", bad);
        write_file(src + "/3.bin", binary);
        write_file(src + "/4.txt", ascii);
        EXPECT_EQ(symlink("1.txt", (src + "/link.txt").c_str()), 0);
    }
    std::string failure() const {
        return "icvconv: " + src +
               "/b/2.txt:2:3: illegal input sequence at byte offset 5 (bytes FF)\n";
    }
    // What follows the failure: how to go on past it.
    static std::string hint() {
        return "icvconv: -c (or --illegal=replace, --illegal=hex) goes on past it; --check "
               "lists every illegal sequence\n";
    }
};

bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t file_mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Names of our temporary files left anywhere under `dir`.
std::vector<std::string> leftovers(const std::string &dir) {
    std::vector<std::string> found;
    for (const std::string &name : list_dir(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (name.rfind(".icvconv-", 0) == 0) found.push_back(path);
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::vector<std::string> deeper = leftovers(path);
            found.insert(found.end(), deeper.begin(), deeper.end());
        }
    }
    return found;
}

TEST(IcvconvTree, InPlaceConvertsEachFileAndCountsWhatBecameOfIt) {
    Tree t;
    for (const char *jobs : {"1", "4"}) {
        Tree fresh;
        RunResult r = icvconv("CP949", "UTF-8", {"-j", jobs, "-r", "--in-place", fresh.src});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, fresh.failure() + Tree::hint() +
                             "icvconv: 4 files: 1 converted, 1 unchanged, 1 failed, 1 skipped as "
                             "binary\n")
            << "-j " << jobs;
        EXPECT_TRUE(read_file(fresh.src + "/1.txt") == peer_utf8(korean));
        EXPECT_EQ(file_mode(fresh.src + "/1.txt"), 0640u) << "the mode is kept";
        EXPECT_TRUE(read_file(fresh.src + "/b/2.txt") == fresh.bad)
            << "a failed file is left alone";
        EXPECT_TRUE(read_file(fresh.src + "/3.bin") == fresh.binary);
        EXPECT_EQ(read_file(fresh.src + "/4.txt"), fresh.ascii);
        EXPECT_TRUE(is_link(fresh.src + "/link.txt")) << "links are not followed or replaced";
        EXPECT_EQ(leftovers(fresh.tmp.path()), std::vector<std::string>{});
    }
    // --binary converts the binary file too; -L reaches 1.txt through the
    // link as well, converting it once.
    RunResult r = icvconv("CP949", "UTF-8", {"-r", "-L", "--binary", "--in-place", t.src});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("4 files: 2 converted, 1 unchanged, 1 failed, 0 skipped"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(t.src + "/3.bin") == std::string("PK\0\x03", 4) + peer_utf8(korean));
    EXPECT_TRUE(read_file(t.src + "/1.txt") == peer_utf8(korean)) << "converted once";
}

TEST(IcvconvTree, MirrorWritesOnlyWhatConvertedAndLeavesTheSource) {
    Tree t;
    const std::string out = t.tmp.file("out");
    RunResult r = icvconv("CP949", "UTF-8", {"-r", "-L", "--output-dir", out, t.src});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(t.failure()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 files: 2 converted, 1 unchanged, 1 failed, 1 skipped as binary"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(out + "/1.txt") == peer_utf8(korean));
    EXPECT_TRUE(read_file(out + "/link.txt") == peer_utf8(korean)) << "-L follows the link";
    EXPECT_EQ(read_file(out + "/4.txt"), t.ascii);
    EXPECT_EQ(file_mode(out + "/1.txt"), 0640u);
    std::vector<std::string> top = list_dir(out), below = list_dir(out + "/b");
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"1.txt", "4.txt", "b", "link.txt"}));
    EXPECT_EQ(below, std::vector<std::string>{}) << "a failed file is not written";
    EXPECT_EQ(read_file(t.src + "/1.txt"), korean);
    EXPECT_TRUE(read_file(t.src + "/b/2.txt") == t.bad);
    EXPECT_EQ(leftovers(t.tmp.path()), std::vector<std::string>{});
}

// A --check report that cannot be written ends the run where it does with
// -j 1: the file after it is not opened, so nothing is said about it.
TEST(IcvconvParallel, CheckStopsAtTheFirstWriteError) {
    TempDir tmp;
    std::string lines;
    for (int i = 0; i < 40000; ++i)
        lines += "\xFF\n"; // a report far larger than one buffer
    write_file(tmp.file("bad.txt"), lines);
    RunOptions full;
    full.stdout_file = "/dev/full";
    for (const char *jobs : {"1", "4"}) {
        RunResult r =
            icvconv("CP949", "UTF-8",
                    {"-j", jobs, "--check", tmp.file("bad.txt"), tmp.file("missing")}, full);
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.err, "icvconv: write error: No space left on device\n") << "-j " << jobs;
    }
}

// Names with control bytes are quoted for a shell in the messages of a tree
// run, as in the others, and in --dump's headers with -j as with -j 1.
TEST(IcvconvTree, NamesWithControlBytesAreQuoted) {
    TempDir tmp;
    const std::string src = tmp.file("src"), bad = src + "/b\x01.txt";
    mkdir(src.c_str(), 0777);
    write_file(bad, "ab\xFF\n");
    RunResult r = icvconv("CP949", "UTF-8", {"-r", "--in-place", src});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("icvconv: '" + src + "/b'$'\\001''.txt':1:3: illegal input", 0), 0u)
        << r.err;
    const std::string good = src + "/g\x02.txt";
    write_file(good, "cd\n");
    const RunResult one = icvconv("CP949", "UTF-8", {"-j", "1", "--dump", good, good});
    const RunResult four = icvconv("CP949", "UTF-8", {"-j", "4", "--dump", good, good});
    EXPECT_NE(one.out.find("==> '" + src + "/g'$'\\002''.txt' <=="), std::string::npos) << one.out;
    EXPECT_EQ(one.out, four.out);
}

// A run stopped by a signal while it replaces files leaves each file old or
// new, and no temporary file: the signal comes as soon as the first file
// has been replaced, with hundreds to go.
TEST(IcvconvTree, InterruptedRunLeavesNoHalfFileAndNoTemporaryFile) {
    const std::string text = korean + std::string(2000, 'x') + "\n" + korean;
    const std::string converted = peer_utf8(text);
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir tmp;
        const int files = 800;
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04d.txt", i);
            write_file(tmp.path() + name, text);
        }
        const std::vector<std::string> argv = {
            icvconv_path, "--module-dir", module_dir, "-f",         "CP949",   "-t", "UTF-8", "-j",
            "2",          "-s",           "-r",       "--in-place", tmp.path()};
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execv(args[0], args.data());
            _exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        pid_t ended = 0;
        while (read_file(tmp.path() + "/0000.txt") == text &&
               (ended = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (ended == 0) {
            kill(pid, sig);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        int old = 0, fresh = 0;
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04d.txt", i);
            const std::string now = read_file(tmp.path() + name);
            old += now == text;
            fresh += now == converted;
        }
        EXPECT_EQ(old + fresh, files) << "a file is neither old nor new";
        EXPECT_GT(fresh, 0);
        EXPECT_GT(old, 0) << "the run ended before it could be interrupted";
        EXPECT_EQ(leftovers(tmp.path()), std::vector<std::string>{});
    }
}

// --report=json: one object a line per file in order, with the status, the
// counts and the first error where it is; names that are not UTF-8 or hold
// quotes stay valid JSON.
TEST(IcvconvReport, JsonObjectPerFile) {
    Tree t;
    RunResult r = icvconv("CP949", "UTF-8", {"-r", "--in-place", "--report=json", t.src});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string f = "{\"file\":\"" + t.src;
    const std::string failure = t.failure().substr(9, t.failure().size() - 10);
    EXPECT_EQ(r.out,
              f + "/1.txt\",\"status\":\"converted\",\"bytes\":" + std::to_string(korean.size()) +
                  ",\"illegal\":0,\"non_identical\":0,\"error\":null}\n" + f +
                  "/3.bin\",\"status\":\"binary\",\"bytes\":" + std::to_string(t.binary.size()) +
                  ",\"illegal\":0,\"non_identical\":0,\"error\":null}\n" + f +
                  "/4.txt\",\"status\":\"unchanged\",\"bytes\":6,\"illegal\":0,"
                  "\"non_identical\":0,\"error\":null}\n" +
                  f + "/b/2.txt\",\"status\":\"failed\",\"bytes\":9,\"illegal\":0," +
                  "\"non_identical\":0,\"error\":{\"message\":\"" + failure +
                  "\",\"offset\":5,\"line\":2,\"column\":3}}\n");

    // --check, with a name that is not UTF-8, and one that cannot be opened.
    const std::string odd = t.tmp.file("q\"\xFF.txt");
    write_file(odd, "a\n\xB0\n\xC7\xD1\xFF\n");
    r = icvconv("CP949", "UTF-8", {"--check", "--report=json", "-j", "3", odd, t.tmp.file("none")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"file\":\"" + t.tmp.path() +
                         "/q\\\"\\u00FF.txt\",\"status\":\"illegal\",\"bytes\":8,\"illegal\":2,"
                         "\"non_identical\":0,\"error\":{\"message\":null,\"offset\":2,\"line\":2,"
                         "\"column\":1}}\n"
                         "{\"file\":\"" +
                         t.tmp.path() +
                         "/none\",\"status\":\"unreadable\",\"bytes\":0,\"illegal\":0,"
                         "\"non_identical\":0,\"error\":{\"message\":\"cannot open input file " +
                         t.tmp.path() + "/none: No such file or directory\"}}\n");

    // A character the target lacks: counted, and its own status word.
    const std::string lacks = t.tmp.file("lacks.txt");
    write_file(lacks, "a\n\xC3\xA9\n");
    r = icvconv("UTF-8", "MS-CP949", {"--check", "--report=json", lacks});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"file\":\"" + lacks +
                         "\",\"status\":\"lacking\",\"bytes\":5,\"illegal\":0,"
                         "\"non_identical\":1,\"error\":null}\n");
}

} // namespace
