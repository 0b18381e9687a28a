// icvconv with characters that MS-CP949 lacks, from each Unicode form.  The
// expected bytes come from glibc (the input in each form) and Python's cp949
// codec (the output), or from the documented meaning of an option.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <dlfcn.h>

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

// What follows the message of a stop: the option that goes past it, and
// what lists them all.
const std::string stop_hint = "icvconv: --non-identical=replace (or discard, hex, translit) goes "
                              "on past it; --check lists them all\n";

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
                                     "\n" + stop_hint);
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
            // The library beside the modules: e for e acute, EUR for the euro.
            {{"--non-identical=translit"}, "MS-CP949", "ae" + ga + "EURb\n"},
            {{}, "MS-CP949//TRANSLIT", "ae" + ga + "EURb\n"},
            {{"--translit"}, "MS-CP949", "ae" + ga + "EURb\n"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(src) + " -t " + c.to + " " +
                         (c.args.empty() ? "" : c.args[0]));
            RunResult r = to_cp949(src, c.args, in, c.to);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(hex_bytes(r.out), hex_bytes(c.want));
        }
        // Without a library transliteration falls back to the module's '?'.
        std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                         src,          "-t",           "MS-CP949", "--translit"};
        RunResult r = run(argv, input(in).set_env("ICV_TRANSLIT_LIB", ""));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(hex_bytes(r.out), hex_bytes("a?" + ga + "?b\n"));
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

RunResult translit(const std::string &utf8_text) {
    return to_cp949("UTF-8", {"--translit"}, utf8_text);
}

// The built icvconv finds the modules and the library by itself, with the
// names people type.
TEST(IcvconvTranslit, WorksOutOfTheBoxFromTheBuildTree) {
    RunOptions o = input("caf\xC3\xA9 \xE2\x82\xAC"
                         "5");
    o.env.emplace_back("ICV_MODULE_PATH", std::nullopt);
    o.env.emplace_back("ICV_TRANSLIT_LIB", std::nullopt);
    // CP949 is WINDOWS-949, which has the euro sign (A2E6) but no é.
    RunResult r = run({icvconv_path, "-f", "UTF-8", "-t", "CP949", "--translit"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "cafe \xA2\xE6"
                     "5");
}

// Each kind of character the library stands in for, by what it means.
TEST(IcvconvTranslit, EachKindBecomesWhatItMeans) {
    const struct {
        const char *in, *want; // UTF-8
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC"
         "5",
         "cafe EUR5"},                           // diacritic, currency word
        {"\xC7\x96\xC5\x91\xE1\xB8\x97", "uoe"}, // several diacritics
        {"\xE2\x80\x93\xE2\x80\x94", "--"},      // en and em dash
        {"\xC2\xAE", "(R)"},                     // symbol to word
        {"\xEF\xAC\x81", "fi"},                  // ligature (NFKC)
        {"\xF0\x9D\x90\x80", "A"},               // mathematical letter
        {"\xEF\xBD\xB6", "\xE3\x82\xAB"},        // halfwidth katakana
        {"\xEF\xBE\xA1", "\xE3\x84\xB1"},        // halfwidth hangul
        {"\xE1\x84\x92", "\xE3\x85\x8E"},        // conjoining jamo
        {"e\xCC\x81", "e"},                      // a combining mark alone
    };
    // One run each of icvconv and the oracle, a line per case.
    std::string in, want;
    for (const auto &c : cases) {
        in += std::string(c.in) + "\n";
        want += std::string(c.want) + "\n";
    }
    RunResult r = translit(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex_bytes(r.out), hex_bytes(python_cp949(want)));
}

// Every character the library transliterates reaches the output as its
// stand-in, which Python's encoder writes the same: no stand-in holds a
// character that CP949 lacks, and the modules find the library in the build
// tree as they do in an install.
TEST(IcvconvTranslit, EveryStandInReachesTheOutput) {
    void *lib = dlopen(ICV_TEST_TRANSLIT_LIB, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto fn = reinterpret_cast<int (*)(uint32_t *, size_t *, const uint32_t *, size_t)>(
        dlsym(lib, "transliterate"));
    ASSERT_NE(fn, nullptr);
    std::string in, stand_ins;
    size_t count = 0;
    for (uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        uint32_t out[8];
        size_t len = 0;
        if (fn(out, &len, &c, sizeof c) == 0) continue;
        ASSERT_TRUE(len % 4 == 0 && len <= sizeof out) << c;
        ++count;
        in += utf8_of(c) + "\n";
        for (size_t i = 0; i < len / 4; ++i)
            stand_ins += utf8_of(out[i]);
        stand_ins += "\n";
    }
    dlclose(lib);
    EXPECT_GT(count, 3000u);
    RunResult r = translit(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == python_cp949(stand_ins)) << "the outputs differ";
}

// A mode that goes past the characters the target lacks says at the end how
// many it met, what became of them and where the first one is, counted
// across calls however the buffers cut the input.
TEST(IcvconvNonIdentical, ModesCountWhatTheyWentPast) {
    // a, then e acute on line 1, the euro sign and a mapped syllable on line 2.
    const std::string first_line = "a", text = "a\xC3\xA9\n\xEA\xB0\x80\xE2\x82\xAC.\n";
    const struct {
        const char *mode, *fate;
    } modes[] = {
        {"--non-identical=discard", "dropped"},
        {"--non-identical=replace", "replaced with '?'"},
        {"--non-identical=hex", "written as hex forms"},
        {"--non-identical=translit",
         "transliterated, or replaced with '?' where no equivalent is known"},
    };
    for (const char *src : sources) {
        const std::string in = in_form(src, text);
        const std::string offset = std::to_string(in_form(src, first_line).size());
        for (const auto &m : modes) {
            for (const char *size : {"", "1", "3", "string"}) {
                std::vector<std::string> args = {m.mode};
                const bool string_mode = std::string(size) == "string";
                // --string takes no mode but replace.
                if (string_mode && std::string(m.fate) != "replaced with '?'") continue;
                if (string_mode)
                    args.push_back("--string");
                else if (*size)
                    args.insert(args.end(), {"--buffer-size", size});
                SCOPED_TRACE(std::string(src) + " " + m.mode + " " + size);
                RunResult r = to_cp949(src, args, in);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, std::string("icvconv: (standard input): 2 characters MS-CP949 "
                                             "lacks were ") +
                                     m.fate + "; the first is U+00E9 at line 1, column 2, " +
                                     "byte offset " + offset + "\n");
            }
        }
    }
    // One of them, in a file, and the count of each file on its own.
    TempDir tmp;
    const std::string one = tmp.file("one.txt"), none = tmp.file("none.txt");
    write_file(one, "x\n\xE2\x82\xAC");
    write_file(none, "x");
    RunResult r = to_cp949("UTF-8", {"--non-identical=hex", one, none, one}, "");
    EXPECT_EQ(r.status, 0);
    const std::string line = "icvconv: " + one +
                             ": 1 character MS-CP949 lacks was written as a hex form; it is "
                             "U+20AC at line 2, column 1, byte offset 2\n";
    EXPECT_EQ(r.err, line + line);
    // -s: nothing said.
    r = to_cp949("UTF-8", {"--non-identical=replace", "-s", one}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// --check lists every character the target lacks, as it lists illegal
// input, and counts the files that have them.
TEST(IcvconvNonIdentical, CheckListsThemAll) {
    TempDir tmp;
    const std::string a = tmp.file("a.txt"), b = tmp.file("b.txt");
    write_file(a, "\xC3\xA9t\xC3\xA9\n\xF0\x9F\x98\x80\xFF");
    write_file(b, "\xEA\xB0\x80");
    RunResult r = to_cp949("UTF-8", {"--check", a, b}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, a + ":1:1: U+00E9, which MS-CP949 lacks (byte offset 0)\n" + a +
                         ":1:3: U+00E9, which MS-CP949 lacks (byte offset 3)\n" + a +
                         ":2:1: U+1F600, which MS-CP949 lacks (byte offset 6)\n" + a +
                         ": illegal bytes FF (byte offset 10)\n" + b +
                         ": ok\n"
                         "2 files checked: 1 ok, 1 with illegal input (1 sequence), 1 with "
                         "characters MS-CP949 lacks (3 characters), 0 could not be read\n");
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
