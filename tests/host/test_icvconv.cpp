// Tests of icvconv, run as a program on files and standard input.  Expected
// output comes from glibc's converter (a peer) or is built from the
// documented meaning of an option, never from icvconv itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string icvconv_path = ICVCONV_PATH;
const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;
const std::string sample_path = ICV_TEST_DATA_DIR "/korean-cp949.txt";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// icvconv -f MS-CP949 -t UCS-4LE with the built module and `args`.
RunResult convert(const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     "MS-CP949",   "-t",           "UCS-4LE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}

RunResult icvconv(const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {icvconv_path};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}

std::string peer(const std::string &in) {
    auto r = glibc_cp949_to_ucs4le(in);
    EXPECT_TRUE(r.has_value()) << "glibc rejects " << hex_bytes(in.substr(0, 16));
    return r.value_or("");
}

std::string illegal_message(const std::string &label, size_t offset, const std::string &bytes) {
    return "icvconv: " + label + ": illegal input sequence at byte offset " +
           std::to_string(offset) + " (bytes " + hex_bytes(bytes) + ")\n";
}

std::string incomplete_message(const std::string &label, size_t offset) {
    return "icvconv: " + label + ": incomplete character at end of input at byte offset " +
           std::to_string(offset) + "\n";
}

// ---------------------------------------------------------------------------
// Output against the peer

TEST(Icvconv, MatchesGlibcAtEveryBufferSize) {
    TempDir tmp;
    std::string peer_text = tmp.file("peer.txt");
    write_file(peer_text, cp949_peer_text());
    std::string mixed = tmp.file("mixed.txt");
    std::string mixed_text = "x";
    mixed_text += read_file(sample_path);
    mixed_text += "\xB0\xA1"
                  "y\xC7\xD1";
    write_file(mixed, mixed_text);
    for (const std::string &file : {sample_path, peer_text, mixed}) {
        std::string expected = peer(read_file(file));
        // Odd sizes put read boundaries inside two-byte characters.
        for (const char *size : {"", "1", "2", "3", "4", "5", "7", "8", "13", "64", "4093"}) {
            std::vector<std::string> args;
            if (*size) args = {"--buffer-size", size};
            args.push_back(file);
            RunResult r = convert(args);
            EXPECT_EQ(r.status, 0) << file << " size " << size << ": " << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == expected)
                << file << " size " << size << ": output of " << r.out.size() << " bytes, expected "
                << expected.size();
        }
    }
}

TEST(Icvconv, DocumentedDifferencesFromGlibc) {
    // Rows 0xC9 and 0xFE map to U+F700.. by position; glibc rejects them.
    // 0xA2E6 and 0xA2E7 are illegal here.
    struct Case {
        std::string in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"\xC9\xA1", {0xF700}},
        {"\xC9\xFE", {0xF700 + 0x5D}},
        {"\xFE\xA1", {0xF700 + 0x5E}},
        {"\xFE\xFE", {0xF7BB}},
    };
    for (const Case &c : cases) {
        RunResult r = convert({}, input(c.in));
        EXPECT_EQ(r.status, 0) << hex_bytes(c.in);
        EXPECT_EQ(r.out, ucs4le(c.out)) << hex_bytes(c.in);
    }
    for (const char *bad : {"\xA2\xE6", "\xA2\xE7"}) {
        RunResult r = convert({}, input(std::string("a") + bad));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ucs4le({'a'}));
        EXPECT_EQ(r.err, illegal_message("(standard input)", 1, bad));
    }
}

TEST(Icvconv, ReadsStandardInputAndDash) {
    TempDir tmp;
    std::string a = tmp.file("a.txt");
    write_file(a, "\xC7\xD1\xB1\xDB a\n");
    std::string sample = read_file(sample_path);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{}, peer(sample)},
        {{"-"}, peer(sample)},
        {{a, "-"}, peer(read_file(a)) + peer(sample)},
        {{"-", a, "-"}, peer(sample) + peer(read_file(a))}, // a second - reads nothing more
    };
    for (const Case &c : cases) {
        RunResult r = convert(c.args, input_file(sample_path));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == c.expected);
    }
}

// ---------------------------------------------------------------------------
// Errors

struct BadCase {
    std::string prefix, bad, suffix;
};

std::vector<BadCase> bad_cases() {
    std::string sample = read_file(sample_path);
    return {
        {"ab", "\xB0", "\ncd"},           // the newline after a stray lead byte is not named
        {"", "\x81", "\x5B"},             // an ASCII trail outside the ranges
        {"\xB0\xA1", "\xC7", "\x41x"},    // a letter under a lead from 0xC7
        {"", "\x81\x80", "x"},            // a rejected trail from 0x80 up is named with its lead
        {"a", "\xC7\x81", "\xB0\xA1"},    // and its trail not read again as a lead
        {sample, "\xA2\xE6", sample},     // deep into the input
        {sample + "x", "\x80", "\x41\n"}, // odd offset; 0x80 leads nothing
        {"\xB0\xA1\xB0\xA1", "\xFF", "\xA1"},
    };
}

TEST(Icvconv, IllegalInputStopsWithFileAndOffset) {
    TempDir tmp;
    int n = 0;
    for (const BadCase &c : bad_cases()) {
        std::string file = tmp.file("bad" + std::to_string(n++) + ".txt");
        write_file(file, c.prefix + c.bad + c.suffix);
        for (const char *size : {"", "3", "7"}) {
            std::vector<std::string> args;
            if (*size) args = {"--buffer-size", size};
            args.push_back(file);
            RunResult r = convert(args);
            EXPECT_EQ(r.status, 1) << file;
            EXPECT_EQ(r.err, illegal_message(file, c.prefix.size(), c.bad)) << "size " << size;
            EXPECT_TRUE(r.out == peer(c.prefix)) << file << " size " << size;
        }
        // The same through standard input.
        RunResult r = convert({}, input_file(file));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, illegal_message("(standard input)", c.prefix.size(), c.bad));
    }
}

TEST(Icvconv, IncompleteCharacterAtEnd) {
    TempDir tmp;
    std::string sample = read_file(sample_path);
    int n = 0;
    for (const std::string &prefix : {std::string(), std::string("a"), sample}) {
        for (const char *lead : {"\xB0", "\x81", "\xFE"}) {
            std::string file = tmp.file("cut" + std::to_string(n++));
            write_file(file, prefix + lead);
            for (const char *size : {"", "1", "2"}) {
                std::vector<std::string> args;
                if (*size) args = {"--buffer-size", size};
                args.push_back(file);
                RunResult r = convert(args);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, incomplete_message(file, prefix.size()));
                EXPECT_TRUE(r.out == peer(prefix));
            }
        }
    }
}

TEST(Icvconv, OffsetsCountFromTheStartOfEachFile) {
    TempDir tmp;
    std::string good = tmp.file("good.txt"), bad = tmp.file("bad.txt"), never = tmp.file("never");
    write_file(good, read_file(sample_path));
    write_file(bad, "\xB0\xA1xy\xB0\x0A");
    write_file(never, "never converted");
    RunResult r = convert({good, bad, never});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, illegal_message(bad, 4, "\xB0"));
    EXPECT_TRUE(r.out == peer(read_file(good)) + peer("\xB0\xA1xy"));
}

TEST(Icvconv, SilentKeepsTheStatusButNotTheMessage) {
    for (const char *in : {"a\xB0\x0A", "a\xB0"}) {
        for (const char *opt : {"-s", "--silent"}) {
            RunResult r = convert({opt}, input(in));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, ucs4le({'a'}));
        }
    }
}

TEST(Icvconv, MissingInputFile) {
    TempDir tmp;
    RunResult r = convert({tmp.file("absent.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open input file " + tmp.file("absent.txt")), std::string::npos)
        << r.err;
}

// ---------------------------------------------------------------------------
// -o

mode_t file_mode(const std::string &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(Icvconv, OutputFileIsReplacedOnlyOnSuccess) {
    const std::string old_content = "OLD CONTENT, must survive";
    struct Case {
        std::string in;
        int status;
    } cases[] = {
        {"ab\xB0\x0A"
         "cd",
         1},
        {"ab\xB0", 1},
        {read_file(sample_path), 0},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        std::string in = tmp.file("in.txt"), out = tmp.file("out.ucs4");
        write_file(in, c.in);
        write_file(out, old_content);
        chmod(out.c_str(), 0640);
        auto before = list_dir(tmp.path());
        for (const char *opt : {"-o", "--output"}) {
            RunResult r = convert({opt, out, in});
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, "") << "nothing goes to standard output with -o";
            if (c.status == 0) {
                EXPECT_TRUE(read_file(out) == peer(c.in));
                EXPECT_EQ(file_mode(out), 0640u) << "the mode of the file replaced is kept";
            } else {
                EXPECT_EQ(read_file(out), old_content);
            }
            auto after = list_dir(tmp.path());
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before) << "no temporary file may be left behind";
        }
    }
}

TEST(Icvconv, OutputFileIsNotCreatedOnFailure) {
    TempDir tmp;
    std::string out = tmp.file("new.ucs4");
    RunResult r = convert({"-o", out}, input("a\xB0\x0A"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(list_dir(tmp.path()).size(), 0u);
    // On success a new file gets the usual mode for the umask.
    r = convert({"-o", out}, input("a"));
    EXPECT_EQ(r.status, 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(file_mode(out), 0666u & ~mask);
}

TEST(Icvconv, OutputMayBeTheInputFile) {
    TempDir tmp;
    std::string f = tmp.file("notes.txt");
    std::string text = read_file(sample_path);
    write_file(f, text);
    RunResult r = convert({"-o", f, f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(f) == peer(text));
}

TEST(Icvconv, OutputThroughASymbolicLinkKeepsTheLink) {
    TempDir tmp;
    std::string target = tmp.file("real.ucs4"), link = tmp.file("link.ucs4");
    write_file(target, "old");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    RunResult r = convert({"-o", link}, input("ok"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(target), ucs4le({'o', 'k'}));
}

// ---------------------------------------------------------------------------
// Modules and names

TEST(Icvconv, ListShowsTheModulesOfTheDirectory) {
    RunResult r = icvconv({"-l", "--module-dir", module_dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MS-CP949 -> UCS-4LE\n");

    // The fake directory: one line per FAKE%X.so, sorted.
    std::vector<std::string> expected;
    for (const std::string &name : list_dir(fake_dir)) {
        if (name.size() > 8 && name.rfind("FAKE%", 0) == 0 && name.substr(name.size() - 3) == ".so")
            expected.push_back("FAKE -> " + name.substr(5, name.size() - 8) + "\n");
    }
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const std::string &l : expected)
        joined += l;
    r = icvconv({"--list", "--module-dir", fake_dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, joined);

    // Through the environment, the module directories come together.
    r = icvconv({"-l"}, RunOptions().set_env("ICV_MODULE_PATH", module_dir + ":" + fake_dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("MS-CP949 -> UCS-4LE\n"), std::string::npos);
    EXPECT_NE(r.out.find("FAKE -> GOOD\n"), std::string::npos);

    TempDir empty;
    r = icvconv({"-l", "--module-dir", empty.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no modules"), std::string::npos);
    r = icvconv({"-l", "--module-dir", empty.file("missing")});
    EXPECT_EQ(r.status, 1);
}

TEST(Icvconv, FindsTheModuleThroughTheEnvironment) {
    RunResult r = icvconv({"-f", "MS-CP949", "-t", "UCS-4LE"},
                          input("\xC7\xD1").set_env("ICV_MODULE_PATH", module_dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, peer("\xC7\xD1"));
}

TEST(Icvconv, UnknownCodesetIsNotSupported) {
    struct Case {
        const char *from, *to;
    } cases[] = {{"NOPE", "UCS-4LE"}, {"MS-CP949", "UTF-8"}, {"ms-cp949", "UCS-4LE"}};
    for (const Case &c : cases) {
        RunResult r = icvconv({"--module-dir", module_dir, "-f", c.from, "-t", c.to}, input("abc"));
        EXPECT_EQ(r.status, 1) << c.from;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("not supported"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(c.from) + "%" + c.to + ".so"), std::string::npos) << r.err;
    }
}

TEST(Icvconv, RefusesCodesetNamesThatWouldChangeThePath) {
    // A module one level up would be found by "../MS-CP949" if the name got
    // into the path.
    TempDir tmp;
    std::filesystem::create_directory(tmp.file("mods"));
    std::filesystem::copy_file(module_dir + "/MS-CP949%UCS-4LE.so",
                               tmp.file("MS-CP949%UCS-4LE.so"));
    struct Case {
        const char *from, *to, *says;
    } cases[] = {
        {"../MS-CP949", "UCS-4LE", "'.'"},
        {"MS-CP949", "../UCS-4LE", "'.'"},
        {"x/../../MS-CP949", "UCS-4LE", "'/'"},
        {"/etc/passwd", "UCS-4LE", "'/'"},
        {"", "UCS-4LE", "empty"},
        {"MS-CP949", "", "empty"},
        {".hidden", "UCS-4LE", "'.'"},
        {"A%B", "UCS-4LE", "'%'"},
    };
    for (const Case &c : cases) {
        RunResult r =
            icvconv({"--module-dir", tmp.file("mods"), "-f", c.from, "-t", c.to}, input("abc"));
        EXPECT_EQ(r.status, 2) << c.from << " " << c.to;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("name"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// ---------------------------------------------------------------------------
// Behaviour options

TEST(Icvconv, IllegalInputModes) {
    const std::string pre = "\xB0\xA1"
                            "ab",
                      bad = "\xB0", post = "\nc\xC7\xD1";
    const std::string in = pre + bad + post;
    const std::string p = peer(pre), q = peer(post);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"-c"}, p + q},
        {{"--illegal=discard"}, p + q},
        {{"-c", "--illegal=discard"}, p + q},
        {{"--illegal=replace"}, p + ucs4le({'?'}) + q},
        {{"--illegal=hex"}, p + ucs4le({'I', 'L', '-', '-', 'B', '0'}) + q},
        {{"--illegal", "replace", "--buffer-size", "3"}, p + ucs4le({'?'}) + q},
        {{"--illegal=hex", "--buffer-size", "1"}, p + ucs4le({'I', 'L', '-', '-', 'B', '0'}) + q},
    };
    for (const Case &c : cases) {
        RunResult r = convert(c.args, input(in));
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.expected) << c.args[0];
    }
    RunResult r = convert({"--illegal=stop"}, input(in));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, illegal_message("(standard input)", pre.size(), bad));
}

TEST(Icvconv, RestoreHexTurnsMarksBackIntoBytes) {
    const std::string p = peer("\xB0\xA1"
                               "a"),
                      q = peer("b\xC7\xD1");
    const std::string il = "\xB0\xA1"
                           "aIL--B0b\xC7\xD1",
                      ni = "\xB0\xA1"
                           "aNI--B0b\xC7\xD1";
    struct Case {
        std::string what, in, expected;
    } cases[] = {
        {"illegal", il, p + "\xB0" + q}, {"illegal", ni, peer(ni)},
        {"non-id", ni, p + "\xB0" + q},  {"non-id", il, peer(il)},
        {"both", il, p + "\xB0" + q},    {"both", ni, p + "\xB0" + q},
    };
    for (const Case &c : cases) {
        for (const char *size : {"", "1", "3", "5"}) {
            std::vector<std::string> args = {"--restore-hex=" + c.what};
            if (*size) args.insert(args.end(), {"--buffer-size", size});
            RunResult r = convert(args, input(c.in));
            EXPECT_EQ(r.status, 0) << c.what << " size " << size << ": " << r.err;
            EXPECT_TRUE(r.out == c.expected) << c.what << " size " << size;
        }
    }
    // A mark cut off by the end of the input stays text: the final flush
    // writes what the module held back.
    RunResult r = convert({"--restore-hex=illegal"}, input("aIL--B"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, peer("aIL--B"));
}

TEST(Icvconv, TranslitLeavesMappedTextAlone) {
    std::string text = read_file(sample_path);
    RunResult r = convert({"--translit", sample_path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == peer(text));
}

TEST(Icvconv, StringMode) {
    TempDir tmp;
    std::string text = read_file(sample_path);
    RunResult r = convert({"--string", sample_path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == peer(text));

    struct Case {
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--string", "--skip-nul"}, std::string("A\0B\0", 4), 0, ucs4le({'A', 'B'}), ""},
        {{"--string", "--illegal=replace"},
         "ab\xB0\x0A"
         "c",
         0,
         ucs4le({'a', 'b', '?', '\n', 'c'}),
         ""},
        {{"--string"},
         "ab\xB0\x0A"
         "c",
         1,
         ucs4le({'a', 'b'}),
         illegal_message("(standard input)", 2, "\xB0")},
        {{"--string"}, "ab\xB0", 1, ucs4le({'a', 'b'}), incomplete_message("(standard input)", 2)},
        {{"--string", "-s"}, "ab\xB0\x0A", 1, ucs4le({'a', 'b'}), ""},
    };
    for (const Case &c : cases) {
        r = convert(c.args, input(c.in));
        EXPECT_EQ(r.status, c.status) << hex_bytes(c.in) << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << hex_bytes(c.in);
        EXPECT_EQ(r.err, c.err);
    }
    // Without --skip-nul a NUL ends the string, and icvconv says so.
    r = convert({"--string"}, input(std::string("AB\0CD", 5)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ucs4le({'A', 'B'}));
    EXPECT_NE(r.err.find("NUL at byte offset 2"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// --dump

struct DumpLine {
    unsigned long long offset;
    uint32_t cp;
    std::string glyph;
};

std::vector<DumpLine> parse_dump(const std::string &text) {
    std::vector<DumpLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("==> ", 0) == 0) continue; // between files
        DumpLine d;
        size_t u = line.find("U+");
        EXPECT_NE(u, std::string::npos) << line;
        if (u == std::string::npos) continue;
        d.offset = std::stoull(line.substr(0, u));
        size_t end = u + 2;
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])))
            ++end;
        d.cp = static_cast<uint32_t>(std::stoul(line.substr(u + 2, end - u - 2), nullptr, 16));
        // The code point is padded to 8 columns, then 2 spaces.
        d.glyph = line.size() > u + 10 ? line.substr(u + 10) : "";
        lines.push_back(d);
    }
    return lines;
}

TEST(Icvconv, DumpShowsOffsetCodePointAndCharacter) {
    std::string text = read_file(sample_path);
    std::string units = peer(text);
    for (const char *size : {"", "1", "3"}) {
        std::vector<std::string> args = {"--dump", sample_path};
        if (*size) args.insert(args.end(), {"--buffer-size", size});
        RunResult r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<DumpLine> lines = parse_dump(r.out);
        ASSERT_EQ(lines.size(), units.size() / 4);
        // Offsets follow from the encoding: a byte from 0x80 leads a pair.
        size_t offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string unit = units.substr(i * 4, 4);
            uint32_t cp = static_cast<unsigned char>(unit[0]) |
                          static_cast<unsigned char>(unit[1]) << 8 |
                          static_cast<unsigned char>(unit[2]) << 16;
            EXPECT_EQ(lines[i].offset, offset) << "line " << i;
            EXPECT_EQ(lines[i].cp, cp) << "line " << i;
            if (cp >= 0x20 && cp != 0x7F) {
                EXPECT_EQ(lines[i].glyph, glibc_ucs4le_to_utf8(unit)) << "line " << i;
            } else {
                EXPECT_EQ(lines[i].glyph.find('\n'), std::string::npos);
                EXPECT_FALSE(lines[i].glyph.empty()) << "a control is spelled out";
            }
            offset += static_cast<unsigned char>(text[offset]) >= 0x80 ? 2 : 1;
        }
    }
}

TEST(Icvconv, DumpOfHexMarksPointsAtTheIllegalBytes) {
    RunResult r = convert({"--dump", "--illegal=hex"}, input("a\x81\x80"
                                                             "b"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<DumpLine> lines = parse_dump(r.out);
    std::string mark = "IL--81IL--80";
    ASSERT_EQ(lines.size(), 2 + mark.size());
    EXPECT_EQ(lines[0].offset, 0u);
    for (size_t i = 0; i < mark.size(); ++i) {
        EXPECT_EQ(lines[1 + i].offset, 1u);
        EXPECT_EQ(lines[1 + i].cp, static_cast<uint32_t>(mark[i]));
    }
    EXPECT_EQ(lines.back().offset, 3u);
    EXPECT_EQ(lines.back().cp, static_cast<uint32_t>('b'));
}

TEST(Icvconv, DumpOfSeveralFilesHeadsEachWithItsName) {
    TempDir tmp;
    std::string a = tmp.file("a.txt"), b = tmp.file("b.txt");
    write_file(a, "x\xC7\xD1");
    write_file(b, "y");
    RunResult r = convert({"--dump", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t ha = r.out.find("==> " + a + " <==\n"), hb = r.out.find("==> " + b + " <==\n");
    ASSERT_NE(ha, std::string::npos) << r.out;
    ASSERT_NE(hb, std::string::npos) << r.out;
    ASSERT_LT(ha, hb);
    std::vector<DumpLine> la = parse_dump(r.out.substr(ha, hb - ha)),
                          lb = parse_dump(r.out.substr(hb));
    ASSERT_EQ(la.size(), 2u);
    EXPECT_EQ(la[1].offset, 1u);
    EXPECT_EQ(la[1].cp, 0xD55Cu);
    ASSERT_EQ(lb.size(), 1u);
    EXPECT_EQ(lb[0].offset, 0u) << "offsets count from each file's start";
}

TEST(Icvconv, DumpStopsAtIllegalInputLikeTheConversion) {
    RunResult r = convert({"--dump"}, input("ab\xB0\x0A"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parse_dump(r.out).size(), 2u);
    EXPECT_EQ(r.err, illegal_message("(standard input)", 2, "\xB0"));
}

// ---------------------------------------------------------------------------
// Usage

TEST(Icvconv, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {icvconv_path},                   // no codesets
        {icvconv_path, "-f", "MS-CP949"}, // no target
        {icvconv_path, "-t", "UCS-4LE"},  // no source
        {icvconv_path, "--bogus"},
        {icvconv_path, "-x"},
        {icvconv_path, "-f"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--illegal=maybe"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--illegal"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--restore-hex=all"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "-c", "--illegal=hex"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--skip-nul"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--string", "--illegal=discard"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--string", "--illegal=hex"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--string", "-c"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--string", "--restore-hex=both"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UTF-8", "--dump"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--dump", "--restore-hex=illegal"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--dump", "--string"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--buffer-size", "0"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--buffer-size", "12x"},
    };
    for (const auto &argv : cases) {
        std::vector<std::string> full = argv;
        full.insert(full.begin() + 1, {"--module-dir", module_dir});
        RunResult r = run(full, input("abc"));
        std::string what = argv.size() > 1 ? argv.back() : "(no arguments)";
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err.rfind("icvconv: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << what;
    }
}

TEST(Icvconv, HelpNamesEveryOptionAndVersionAnswers) {
    RunResult r = icvconv({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *opt : {"-f,",       "--from-code",   "-t,",
                            "--to-code", "-o,",           "--output",
                            "-c ",       "-s,",           "--silent",
                            "-l,",       "--list",        "--module-dir",
                            "--illegal", "--restore-hex", "--translit",
                            "--string",  "--skip-nul",    "--dump",
                            "--help",    "--version",     "ICV_MODULE_PATH"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    r = icvconv({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("icvconv ", 0), 0u) << r.out;
}

// ---------------------------------------------------------------------------
// Size, memory, progress

// Writes `unit` repeated to at least `size` bytes, a piece at a time, so
// that the test itself stays small; returns the number of repeats.
size_t write_repeated(const std::string &path, const std::string &unit, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    size_t reps = 0;
    for (size_t done = 0; done < size; done += unit.size(), ++reps)
        EXPECT_EQ(write(fd, unit.data(), unit.size()), static_cast<ssize_t>(unit.size()));
    close(fd);
    return reps;
}

TEST(Icvconv, LargeInputInConstantMemory) {
    TempDir tmp;
    // The peer text is odd-sized, so buffer boundaries fall at every phase.
    const std::string unit = cp949_peer_text();
    const size_t size = 64 * 1024 * 1024;
    std::string big = tmp.file("big.txt");
    size_t reps = write_repeated(big, unit, size);
    RunOptions opt = output_file("/dev/null");
    opt.measure_rss = true;
    RunResult r = convert({big}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    // Far below the input: what a streaming converter with its fixed buffers
    // (and, when sanitized, its shadow memory) needs.
    const long bound_kib = (sanitized ? 20 : 8) * 1024;
    EXPECT_GT(r.max_rss_kib, 0);
    EXPECT_LT(r.max_rss_kib, bound_kib) << "input " << size / 1024 << " KiB";

    // And the output is right: the peer's conversion of the unit, repeated.
    std::string out = tmp.file("big.ucs4");
    r = convert({"-o", out, big});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected_unit = peer(unit);
    int fd = open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string chunk(expected_unit.size(), '\0');
    size_t matched = 0;
    while (true) {
        size_t got = 0;
        while (got < chunk.size()) {
            ssize_t n = read(fd, chunk.data() + got, chunk.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == 0) break;
        ASSERT_EQ(got, chunk.size()) << "after " << matched << " units";
        ASSERT_TRUE(chunk == expected_unit) << "unit " << matched;
        ++matched;
    }
    close(fd);
    EXPECT_EQ(matched, reps);
}

std::string big_file(TempDir &tmp) {
    std::string f = tmp.file("big.txt");
    write_repeated(f, read_file(sample_path), 9 * 1024 * 1024);
    return f;
}

TEST(Icvconv, NoProgressLineWhenStandardErrorIsNoTerminal) {
    TempDir tmp;
    std::string f = big_file(tmp);
    RunResult r = convert({"-o", tmp.file("out"), f});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Runs icvconv with standard error on a pseudo-terminal; returns what the
// terminal received.
std::string run_on_terminal(const std::vector<std::string> &args, int *status) {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     "MS-CP949",   "-t",           "UCS-4LE"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargs;
    for (auto &a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int master = -1;
    std::fflush(nullptr);
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1); // standard output is no terminal: only standard error is
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    while (true) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EIO once the child has closed the terminal
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    close(master);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return seen;
}

bool have_terminals() {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(Icvconv, ProgressLineOnATerminalDisappearsWhenDone) {
    if (!have_terminals()) GTEST_SKIP() << "no pseudo-terminals on this machine";
    TempDir tmp;
    std::string f = big_file(tmp);
    int status = -1;
    std::string seen = run_on_terminal({f}, &status);
    EXPECT_EQ(status, 0) << seen;
    EXPECT_NE(seen.find("MiB of 9.0 MiB"), std::string::npos) << seen;
    const std::string erase = "\r\x1b[K";
    ASSERT_GE(seen.size(), erase.size());
    EXPECT_EQ(seen.substr(seen.size() - erase.size()), erase) << "the line is removed at the end";

    // Not for small files, and not when asked.
    std::string small = tmp.file("small.txt");
    write_file(small, read_file(sample_path));
    EXPECT_EQ(run_on_terminal({small}, &status), "");
    EXPECT_EQ(run_on_terminal({"--no-progress", f}, &status), "");
    EXPECT_EQ(run_on_terminal({"-s", f}, &status), "");

    // An error message starts on a clean line.
    std::string bad = tmp.file("bad.txt");
    write_file(bad, read_file(f) + "\xB0\x0A");
    seen = run_on_terminal({bad}, &status);
    EXPECT_EQ(status, 1);
    size_t at = seen.find("icvconv: " + bad + ": illegal input");
    ASSERT_NE(at, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(at - erase.size(), erase.size()), erase);
}

} // namespace
