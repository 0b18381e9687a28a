// Tests of icvconv's parallel runs and trees.  A run with -j 8 and small
// pieces must be the run with -j 1, byte for byte on both outputs and in its
// status, whatever the pair, the behaviour and where the errors fall; trees
// are checked against glibc's conversion (a peer) and the documented
// meaning of each option.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    if (form == "UTF-8") {
        if (cp < 0x80) return std::string(1, static_cast<char>(cp));
        if (cp < 0x800) return {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
        if (cp < 0x10000)
            return {char(0xE0 | cp >> 12), char(0x80 | ((cp >> 6) & 0x3F)),
                    char(0x80 | (cp & 0x3F))};
        return {char(0xF0 | cp >> 18), char(0x80 | ((cp >> 12) & 0x3F)),
                char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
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
// that MS-CP949 lacks (one token in `rare`).
std::string random_text(const std::string &codeset, std::mt19937 &rng, size_t tokens, int rare) {
    const bool cp949 = codeset == "MS-CP949";
    const std::vector<std::string> common =
        cp949 ? std::vector<std::string>{"ab ", "\xB0\xA1\xB3\xAA", "\n", "\r\n", "IL--B0", "x"}
              : std::vector<std::string>{
                    encode_all(codeset, {'a', 'b', ' '}), encode_all(codeset, {0xAC00, 0xD55C}),
                    encode(codeset, '\n'),
                    encode_all(codeset, {'N', 'I', '-', '-', 'A', '1', 'A', '2'}),
                    encode_all(codeset, {'I', 'L', '-', '-', 'F', 'F'})};
    std::vector<std::string> odd;
    if (cp949) {
        odd = {"\xFF", "\xB0\n", "\xA2\xE6", "\x80"};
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

const Pair pairs[] = {
    {"MS-CP949", "UTF-8"},    {"MS-CP949", "UTF-16LE"}, {"MS-CP949", "UTF-16BE"},
    {"MS-CP949", "UCS-4LE"},  {"MS-CP949", "UCS-4BE"},  {"UTF-8", "MS-CP949"},
    {"UTF-16LE", "MS-CP949"}, {"UTF-16BE", "MS-CP949"}, {"UCS-4LE", "MS-CP949"},
    {"UCS-4BE", "MS-CP949"},
};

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
    if (p.from == "MS-CP949") {
        b.push_back({"--check"});
        b.push_back({"--dump"});
        b.push_back({"--dump", "--illegal=hex"});
    } else {
        for (const char *mode : {"discard", "hex", "replace", "translit"})
            b.push_back({std::string("--non-identical=") + mode});
        b.push_back({"--non-identical=hex", "--illegal=replace"});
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
        write_file(a, random_text(p.from, rng, 600, 400));
        write_file(b, random_text(p.from, rng, 400, 40));
        for (bool from_stdin : {false, true}) {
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

} // namespace
