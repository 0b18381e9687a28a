// icvconv with characters that MS-CP949 lacks, from each Unicode form.  The
// expected bytes come from glibc (the input in each form) and Python's cp949
// codec (the output), or from the documented meaning of an option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "tests/support/c_iconv.h"
#include "tests/support/python_peer.h"

using namespace host_test;

namespace {

const std::string icvconv_path = ICVCONV_PATH;
const std::string module_dir = ICV_TEST_MODULE_DIR;
const char *const sources[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UCS-4LE", "UCS-4BE"};

std::string in_form(const char *codeset, const std::string &utf8) {
    auto r = peer_convert(codeset, "UTF-8", utf8);
    EXPECT_TRUE(r.has_value()) << codeset;
    return r.value_or("");
}

// Python's cp949 encoder, run on UTF-8 text; `errors` as Python names it.
std::string python_cp949(const std::string &utf8, const char *errors = "strict") {
    const std::optional<std::string> out =
        python_output("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                      ".decode('utf-8').encode('cp949', sys.argv[1]))",
                      utf8, {errors});
    EXPECT_TRUE(out.has_value()) << "python3 failed";
    return out.value_or("");
}

RunResult to_cp949(const char *from, const std::vector<std::string> &args, const std::string &in,
                   const char *to = "MS-CP949") {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     from,         "-t",           to};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input(in));
}

struct stop_case {
    std::string before, what, after; // UTF-8
    const char *name;                // U+XXXX
    unsigned line, column;
};

const stop_case stop_cases[] = {
    {"ab\n\xEA\xB0\x80", "\xC3\xA9", "\xEB\x82\x98", "U+00E9", 2, 2},
    {"", "\xE2\x82\xAC", "x", "U+20AC", 1, 1},
    {"\xED\x95\x9C\xEA\xB8\x80\n\n  ", "\xF0\x9F\x98\x80", "\xC3\xA9", "U+1F600", 3, 3},
    {"line\n", "\xC2\xAE", "", "U+00AE", 2, 1},
};

// By default the first character the target lacks stops the conversion:
// what came before is written, the character is named with its line,
// column and byte offset, and the status is 1, wherever buffers end and
// when the file goes as one string.
TEST(IcvconvNonIdentical, StopsAtTheFirstAndNamesIt) {
    for (const stop_case &c : stop_cases) {
        const std::string want = python_cp949(c.before);
        for (const char *src : sources) {
            const std::string in = in_form(src, c.before + c.what + c.after);
            const size_t offset = in_form(src, c.before).size();
            const std::vector<std::vector<std::string>> ways = {{"--buffer-size", "1"},
                                                                {"--buffer-size", "3"},
                                                                {"--buffer-size", "5"},
                                                                {},
                                                                {"--string"}};
            for (const auto &way : ways) {
                SCOPED_TRACE(std::string(src) + " " + c.name + " " +
                             (way.empty() ? "" : way.back()));
                RunResult r = to_cp949(src, way, in);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, want);
                EXPECT_EQ(r.err, "icvconv: (standard input):" + std::to_string(c.line) + ":" +
                                     std::to_string(c.column) + ": cannot convert " + c.name +
                                     " to MS-CP949 at byte offset " + std::to_string(offset) +
                                     "\n");
            }
        }
    }
}

// The other modes, and the suffixes of the target name as iconv(1) users
// type them, each by its documented meaning.
TEST(IcvconvNonIdentical, ModesAndSuffixes) {
    const std::string text = "a\xC3\xA9\xEA\xB0\x80\xE2\x82\xAC"
                             "b\n"; // a é 가 € b
    const std::string ga = python_cp949("\xEA\xB0\x80");
    for (const char *src : sources) {
        const std::string in = in_form(src, text);
        const std::string e = in_form(src, "\xC3\xA9"), euro = in_form(src, "\xE2\x82\xAC");
        // NI--XX for each byte of the character in the source form.
        auto ni_forms = [](const std::string &bytes) {
            std::string out;
            for (char b : bytes)
                out += "NI--" + hex_bytes(std::string(1, b));
            return out;
        };
        const std::string hex_e = ni_forms(e), hex_euro = ni_forms(euro);
        const struct {
            std::vector<std::string> args;
            const char *to;
            std::string want;
        } cases[] = {
            {{"--non-identical=discard"}, "MS-CP949", "a" + ga + "b\n"},
            {{}, "MS-CP949//IGNORE", "a" + ga + "b\n"},
            {{}, "MS-CP949//ignore", "a" + ga + "b\n"},
            {{"--non-identical=replace"}, "MS-CP949", "a?" + ga + "?b\n"},
            {{"--non-identical=hex"}, "MS-CP949", "a" + hex_e + ga + hex_euro + "b\n"},
            // No transliteration library here: the '?' of the module.
            {{"--non-identical=translit"}, "MS-CP949", "a?" + ga + "?b\n"},
            {{}, "MS-CP949//TRANSLIT", "a?" + ga + "?b\n"},
            {{"--translit"}, "MS-CP949", "a?" + ga + "?b\n"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(src) + " -t " + c.to + " " +
                         (c.args.empty() ? "" : c.args[0]));
            RunResult r = to_cp949(src, c.args, in, c.to);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(hex_bytes(r.out), hex_bytes(c.want));
        }
    }
    // //IGNORE also drops illegal input, as iconv(1) does.
    RunResult r = to_cp949("UTF-8", {},
                           "a\xFF"
                           "b",
                           "MS-CP949//IGNORE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ab");
    r = to_cp949("UTF-8", {"--non-identical=hex"}, "x", "MS-CP949//IGNORE");
    EXPECT_EQ(r.status, 2);
    r = to_cp949("UTF-8", {"--non-identical=sometimes"}, "x");
    EXPECT_EQ(r.status, 2);
}

// What icvconv writes from UTF-8 Python's codec reads back to the same text.
TEST(IcvconvNonIdentical, PythonReadsTheOutputBackToTheText) {
    const std::string cp949 = read_file(ICV_TEST_DATA_DIR "/korean-cp949.txt");
    auto text = peer_convert("UTF-8", "CP949", cp949);
    ASSERT_TRUE(text.has_value());
    TempDir tmp;
    const std::string out = tmp.file("out.txt");
    RunResult r = to_cp949("UTF-8", {"-o", out}, *text);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<std::string> back =
        python_output("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                      ".decode('cp949').encode('utf-8'))",
                      read_file(out));
    ASSERT_TRUE(back.has_value()) << "python3 failed";
    EXPECT_TRUE(*back == *text);
    EXPECT_EQ(read_file(out), python_cp949(*text));
}

} // namespace
