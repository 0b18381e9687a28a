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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../include/icv_module.h"
#include "../support/c_iconv.h"
#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string icvconv_path = ICVCONV_PATH;
const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;
// ICV_TEST_DATA_DIR has to be a string literal, because it is joined to the file name by placing
// the two literals side by side. The text this names must convert without error under both icvconv
// and glibc, since many tests take peer() of it as the expected output.
const std::string sample_path = ICV_TEST_DATA_DIR "/korean-cp949.txt";

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when it builds with AddressSanitizer. The constant is read in
// two places: the test that preloads a library into icvconv is skipped, and the memory test allows
// a larger fixed bound and leaves out the parallel run.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// icvconv -f MS-CP949 -t UCS-4LE with the built module and `args`.
RunResult convert(const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     "MS-CP949",   "-t",           "UCS-4LE"};
    // The caller's arguments follow the fixed ones, so a test can mix options and file names
    // freely in `args` without repeating the codesets or the module directory.
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}

// Unlike convert(), this adds nothing: a test that gives neither --module-dir nor ICV_MODULE_PATH
// exercises icvconv's own search for modules.
RunResult icvconv(const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {icvconv_path};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}

std::string peer(const std::string &in) {
    auto r = peer_convert("UCS-4LE", "CP949", in);
    // EXPECT is used because an ASSERT cannot return from a function that has a result. Text that
    // glibc rejects is recorded as a failure and yields an empty string, so callers should pass
    // only the valid part of an input, such as the prefix before the bad bytes.
    EXPECT_TRUE(r.has_value()) << "glibc rejects " << hex_bytes(in.substr(0, 16));
    return r.value_or("");
}

// "LINE:COLUMN" just after `text`, by glibc's reading of it: lines counted
// by newlines, columns in characters, both from 1.
std::string position_after(const std::string &text) {
    std::string units = peer(text);
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 4 <= units.size(); i += 4) {
        // The newline unit needs its explicit length of 4; built from a plain C string it would
        // end at the first NUL and hold one byte, which would equal no unit.
        if (units.compare(i, 4, std::string("\n\0\0\0", 4)) == 0) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// What follows a stop at illegal input: what goes past it, and what lists
// it all where --check can go through the input (one side is a Unicode
// form).
const std::string illegal_hint_no_check =
    "icvconv: -c (or --illegal=replace, --illegal=hex) goes on past it";
// This is built from the string above it when the program starts. Objects in one source file are
// initialised in the order they are defined, so the two definitions must stay in this order.
const std::string illegal_hint = illegal_hint_no_check + "; --check lists every illegal sequence\n";

// The messages for input that stops at the end of `before`; `where` is the
// label with the position there, or the label alone where icvconv cannot
// follow positions (a target that is no Unicode form).
std::string illegal_message_at(const std::string &where, size_t offset, const std::string &bytes,
                               const std::string &note = "",
                               const std::string &hint = illegal_hint) {
    // The result is the whole of standard error for one stop, hint and final newline included, so
    // tests can compare it with EXPECT_EQ. The note goes between the bytes and the newline, and
    // its colon appears only when there is a note.
    return "icvconv: " + where + ": illegal input sequence at byte offset " +
           std::to_string(offset) + " (bytes " + hex_bytes(bytes) + ")" +
           (note.empty() ? "" : ": " + note) + "\n" + hint;
}

// `before` gives both positions: its length is the byte offset, and its characters give line and
// column. With "\xB0\xA1\xB0\xA1" before the bad byte, the offset is 4 but the position is 1:3,
// because two characters fill the four bytes.
std::string illegal_message(const std::string &label, const std::string &before,
                            const std::string &bytes, const std::string &note = "") {
    return illegal_message_at(label + ":" + position_after(before), before.size(), bytes, note);
}

// A character cut short is reported with its offset but without its bytes, unlike an illegal
// sequence. The offset is that of the lead byte, which is the length of `before`. The hint that
// follows is the same one.
std::string incomplete_message(const std::string &label, const std::string &before) {
    return "icvconv: " + label + ":" + position_after(before) +
           ": incomplete character at end of input at byte offset " +
           std::to_string(before.size()) + "\n" + illegal_hint;
}

// What the two codes other converters decode say about themselves here.
const std::string a2e6_note = "A2E6 is \xE2\x82\xAC U+20AC in later editions of the code page, "
                              "which WINDOWS-949 (CP949) reads; this table predates it";
const std::string a2e7_note = "A2E7 is \xC2\xAE U+00AE in later editions of the code page, which "
                              "WINDOWS-949 (CP949) reads; this table predates it";

// A directory returns its entries in no particular order. Sorting lets two listings taken at
// different times be compared as a whole, which is how the -o test notices a stray temporary file.
std::vector<std::string> sorted_dir(const std::string &path) {
    std::vector<std::string> names = list_dir(path);
    std::sort(names.begin(), names.end());
    return names;
}

// glibc's iconv(1) from CP949 to UCS-4LE, where -o behaves as users expect.
const char *const glibc_iconv = "/usr/bin/iconv";
// glibc's program is a second witness for behaviour beyond the bytes themselves: exit status,
// skipped files and what an output file holds. The absolute path keeps another iconv on PATH from
// being run in its place.
RunResult glibc_convert(const std::vector<std::string> &args, const RunOptions &opt = {}) {
    std::vector<std::string> argv = {glibc_iconv, "-f", "CP949", "-t", "UCS-4LE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opt);
}
// Callers ask this before each comparison with the program. Without it they leave out only that
// comparison; the checks on icvconv itself still run, and peer() does not depend on the program.
bool have_glibc_iconv() {
    return access(glibc_iconv, X_OK) == 0;
}

// Permission checks do not bind root: then the program runs as `nobody`,
// and the scratch directory is given to it.
constexpr int nobody = 65534;
RunOptions unprivileged(const TempDir &tmp) {
    RunOptions o;
    // Only the directory itself is handed over. Files that the test has made or makes later as
    // root still belong to root, so a test that needs `nobody` to own them must chown them
    // separately. When the tests do not run as root, the options come back unchanged.
    if (geteuid() == 0) {
        o.uid = nobody;
        EXPECT_EQ(chown(tmp.path().c_str(), nobody, nobody), 0);
    }
    return o;
}

// ---------------------------------------------------------------------------
// Output against the peer

TEST(Icvconv, MatchesGlibcAtEveryBufferSize) {
    TempDir tmp;
    std::string peer_text = tmp.file("peer.txt");
    write_file(peer_text, cp949_peer_text());
    std::string mixed = tmp.file("mixed.txt");
    // The leading "x" moves the whole sample by one byte. A character that began at an even offset
    // now begins at an odd one, so buffers of an even size, which fell between characters in the
    // plain sample, cut through them here.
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
            // An empty size means no --buffer-size option at all, so the first round covers the
            // program's default. The tests below use the same convention for their size lists.
            if (*size) args = {"--buffer-size", size};
            args.push_back(file);
            RunResult r = convert(args);
            EXPECT_EQ(r.status, 0) << file << " size " << size << ": " << r.err;
            EXPECT_EQ(r.err, "");
            // The two strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both
            // in full on a mismatch. The sizes in the message are enough to tell a truncated
            // output from a wrong one.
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
    // The peer cannot supply these values, so they are counted by hand. Each row runs from A1 to
    // FE, 94 cells. Row C9 covers F700 to F700+5D, so row FE starts at F700+5E and its last cell
    // is F700+5E+5D = F7BB.
    for (const Case &c : cases) {
        RunResult r = convert({}, input(c.in));
        EXPECT_EQ(r.status, 0) << hex_bytes(c.in);
        EXPECT_EQ(r.out, ucs4le(c.out)) << hex_bytes(c.in);
    }
    // They are named for what they are in later editions.
    const std::pair<const char *, const std::string *> later[] = {{"\xA2\xE6", &a2e6_note},
                                                                  {"\xA2\xE7", &a2e7_note}};
    // The "a" before each code shows that the refusal comes at offset 1, after the valid text has
    // been written, and that the note is added to the ordinary message without replacing any of
    // it.
    for (const auto &[bad, note] : later) {
        RunResult r = convert({}, input(std::string("a") + bad));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ucs4le({'a'}));
        EXPECT_EQ(r.err, illegal_message("(standard input)", "a", bad, *note));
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
    // Standard input is the same redirected file in each case, and icvconv reads it through one
    // descriptor. The first "-" leaves that descriptor at the end of the file, so the second "-"
    // in the last case adds no text and causes no error.
    for (const Case &c : cases) {
        RunResult r = convert(c.args, input_file(sample_path));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == c.expected);
    }
}

// ---------------------------------------------------------------------------
// Errors

struct BadCase {
    // The three parts are joined to make the input. `prefix` must be convertible, as it is passed
    // to peer() and position_after(); `bad` holds exactly the bytes the message has to name;
    // `suffix` is what follows and may decide where the bad sequence ends.
    std::string prefix, bad, suffix;
    // What the message adds about the bytes.
    std::string note() const {
        // Just two codes carry a note. For the others the string is empty, and
        // illegal_message_at() then adds no colon.
        return bad == "\xA2\xE6" ? a2e6_note : bad == "\xA2\xE7" ? a2e7_note : "";
    }
};

// The cases fix how many bytes one illegal sequence covers. A lead followed by a byte below 0x80
// that is no valid trail is named alone, and that byte is read again; a rejected trail from 0x80
// up belongs to the sequence. So B0 0A names B0, while 81 80 names both.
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
        // Small odd buffers separate the lead from the byte that decides its fate. With size 3,
        // the input B0 A1 C7 41 78 is read as B0 A1 C7 and then 41 78, so C7 can be judged only
        // after the next read, and its offset must still be 2.
        for (const char *size : {"", "3", "7"}) {
            std::vector<std::string> args;
            if (*size) args = {"--buffer-size", size};
            args.push_back(file);
            RunResult r = convert(args);
            EXPECT_EQ(r.status, 1) << file;
            EXPECT_EQ(r.err, illegal_message(file, c.prefix, c.bad, c.note())) << "size " << size;
            // What was written before the stop is exactly the conversion of the prefix: nothing
            // for the bad bytes and nothing from the suffix, whatever the buffer size.
            EXPECT_TRUE(r.out == peer(c.prefix)) << file << " size " << size;
        }
        // The same through standard input.
        RunResult r = convert({}, input_file(file));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, illegal_message("(standard input)", c.prefix, c.bad, c.note()));
    }
}

TEST(Icvconv, NamesTheIllegalBytesAsTheModuleDelimitsThem) {
    // The fake module's illegal sequence here is FF 80 90, three bytes whose
    // end shows only from the "c" after them; its other bytes become 16-bit
    // units.
    const std::string in = "ab\xFF\x80\x90"
                           "cd";
    // With size 1 each byte of FF 80 90 arrives in its own read, so icvconv must gather the
    // sequence until the "c" shows where it ends. The message must still name all three bytes at
    // offset 2.
    for (const char *size : {"", "1", "2", "3"}) {
        std::vector<std::string> args = {"--module-dir", fake_dir, "-f", "FAKE", "-t", "ILLEGAL"};
        if (*size) args.insert(args.end(), {"--buffer-size", size});
        RunResult r = icvconv(args, input(in));
        EXPECT_EQ(r.status, 1) << "size " << size;
        // The length is given because the expected output contains NULs: each byte the fake module
        // accepts becomes that byte followed by a zero byte.
        EXPECT_EQ(r.out, std::string("a\0b\0", 4)) << "size " << size;
        // Neither side is a Unicode form: --check cannot go through it.
        EXPECT_EQ(r.err, illegal_message_at("(standard input)", 2, "\xFF\x80\x90", "",
                                            illegal_hint_no_check + "\n"))
            << "size " << size;
        // The same command with -c goes on past the three bytes as one sequence. The units for "c"
        // and "d" then follow directly after those for "a" and "b", which also proves that the "c"
        // used to find the end is not lost.
        args.push_back("-c");
        r = icvconv(args, input(in));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("a\0b\0c\0d\0", 8)) << "size " << size;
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
            // With size 1 the lead byte fills a read by itself. It must be held until the end of
            // the input is known, because at that moment nothing distinguishes it from a character
            // whose second byte is still to come.
            for (const char *size : {"", "1", "2"}) {
                std::vector<std::string> args;
                if (*size) args = {"--buffer-size", size};
                args.push_back(file);
                RunResult r = convert(args);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, incomplete_message(file, prefix));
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
    // The bad byte is the fifth of its file, so the message must give offset 4 and position 1:4 no
    // matter how long good.txt was. The error inside bad.txt also ends the run, so the text of the
    // third file must not appear in the output.
    RunResult r = convert({good, bad, never});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, illegal_message(bad, "\xB0\xA1xy", "\xB0"));
    EXPECT_TRUE(r.out == peer(read_file(good)) + peer("\xB0\xA1xy"));
}

TEST(Icvconv, AFileThatCannotBeOpenedIsSkipped) {
    // Like glibc's iconv: reported, the rest converted, exit status 1.  A
    // directory opens but cannot be read: a read error stops, as an error
    // inside a file does.
    TempDir tmp;
    std::string good = tmp.file("good.txt"), missing = tmp.file("missing.txt");
    write_file(good, read_file(sample_path));
    const std::string one = peer(read_file(good));
    struct Case {
        std::vector<std::string> files;
        // `says` is searched for within standard error and need not be the whole of it, so the
        // cases can stay silent about anything else that is printed.
        std::string out, says;
    } cases[] = {
        {{good, missing, good},
         one + one,
         "icvconv: cannot open input file " + missing + ": " + std::strerror(ENOENT) + "\n"},
        {{missing, good}, one, "cannot open input file " + missing},
        {{missing}, "", "cannot open input file " + missing},
        {{good, tmp.path(), good}, one, tmp.path() + ": read error: " + std::strerror(EISDIR)},
    };
    // A missing file between two good ones leaves both conversions in the output. A directory in
    // the same place gives only the first, because its read fails with EISDIR and the run ends
    // before the second good file.
    for (const Case &c : cases) {
        RunResult r = convert(c.files);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(r.out == c.out) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (!have_glibc_iconv()) continue;
        // Only the status and the converted bytes are compared with glibc's program, as its
        // messages are worded differently.
        RunResult g = glibc_convert(c.files);
        EXPECT_EQ(g.status, 1) << c.says;
        EXPECT_TRUE(g.out == r.out) << "glibc converts the same files: " << c.says;
    }
}

TEST(Icvconv, SilentKeepsTheStatusButNotTheMessage) {
    // The first input stops at an illegal sequence and the second at a character cut short by the
    // end. The two are reported with different messages, so silence is checked for both.
    for (const char *in : {"a\xB0\x0A", "a\xB0"}) {
        for (const char *opt : {"-s", "--silent"}) {
            RunResult r = convert({opt}, input(in));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, ucs4le({'a'}));
        }
    }
}

// ---------------------------------------------------------------------------
// -o

mode_t file_mode(const std::string &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits along with set-user-ID,
    // set-group-ID and sticky. stat() follows symbolic links, so for a link this is the mode of
    // the file it names.
    return st.st_mode & 07777;
}

TEST(Icvconv, OutputFileHoldsWhatWasConverted) {
    // Written as the conversion goes, like standard output (and glibc's
    // iconv -o): on an error, what came before it.  Its mode stays.
    struct Case {
        std::string prefix, rest;
        int status;
    } cases[] = {
        {"ab",
         "\xB0\x0A"
         "cd",
         1},
        {"ab", "\xB0", 1},
        {read_file(sample_path), "", 0},
    };
    for (const Case &c : cases) {
        TempDir tmp;
        std::string in = tmp.file("in.txt"), out = tmp.file("out.ucs4");
        write_file(in, c.prefix + c.rest);
        // The old text is 42 bytes, while "ab" converts to 8. If the file were opened without
        // being cut to zero length, 34 old bytes would remain after the new ones and the
        // comparison would fail.
        write_file(out, "OLD CONTENT, longer than what is converted");
        // The mode is set explicitly because the one given at creation depends on the umask. The
        // listing below is taken once both files exist, so any further name that appears
        // afterwards was left by icvconv.
        chmod(out.c_str(), 0640);
        auto before = sorted_dir(tmp.path());
        // The second round writes over the result of the first, so the long option is also tried
        // on a file that already holds converted text.
        for (const char *opt : {"-o", "--output"}) {
            RunResult r = convert({opt, out, in});
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, "") << "nothing goes to standard output with -o";
            EXPECT_TRUE(read_file(out) == peer(c.prefix)) << hex_bytes(c.rest);
            EXPECT_EQ(file_mode(out), 0640u) << "the mode of the file written is kept";
            EXPECT_EQ(sorted_dir(tmp.path()), before) << "no temporary file may be left behind";
        }
    }
}

TEST(Icvconv, NewOutputFileGetsTheUsualMode) {
    TempDir tmp;
    std::string out = tmp.file("new.ucs4");
    RunResult r = convert({"-o", out}, input("a\xB0\x0A"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out), ucs4le({'a'})) << "what came before the error";
    // The directory started empty, so the one entry is the output file itself. A failed run keeps
    // what it wrote and leaves nothing else.
    EXPECT_EQ(list_dir(tmp.path()).size(), 1u);
    r = convert({"-o", out}, input("ab"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(out), ucs4le({'a', 'b'}));
    // The umask can be read only by setting a new one, so it is set to 0 and put back at once. No
    // file may be created between these two calls. With a umask of 022 the expected mode is 0666 &
    // ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(file_mode(out), 0666u & ~mask);
}

TEST(Icvconv, WriteProtectedOutputFileIsRefused) {
    TempDir tmp;
    std::string in = tmp.file("in.txt"), out = tmp.file("ro.ucs4");
    write_file(in, "abc");
    write_file(out, "old");
    chmod(out.c_str(), 0444);
    // This comes after the files are written, so under root both stay root's and `nobody` meets a
    // read-only file owned by someone else. Without root, icvconv runs as the owner, whom mode
    // 0444 also keeps from opening the file for writing.
    RunOptions opt = unprivileged(tmp);
    for (bool in_place : {false, true}) {
        // As an input too, it must not be replaced behind its protection.
        std::vector<std::string> args = {"-o", out, in};
        // Naming the output as an input too brings in the path through a temporary file. The
        // directory is writable, so renaming a new file over the old one would succeed; the test
        // demands that icvconv honour the file's own protection first.
        if (in_place) args.push_back(out);
        RunResult r = convert(args, opt);
        EXPECT_EQ(r.status, 1) << "in place " << in_place;
        EXPECT_EQ(r.err,
                  "icvconv: cannot open output file " + out + ": " + std::strerror(EACCES) + "\n");
        EXPECT_EQ(read_file(out), "old");
        EXPECT_EQ(file_mode(out), 0444u);
        // Two entries means the input and the output alone: a refusal must come without leaving a
        // temporary file.
        EXPECT_EQ(list_dir(tmp.path()).size(), 2u);
    }
    if (!have_glibc_iconv()) return;
    RunResult g = glibc_convert({"-o", out, in}, opt);
    EXPECT_EQ(g.status, 1) << "glibc refuses it too";
    EXPECT_EQ(read_file(out), "old");
}

TEST(Icvconv, OutputThroughAHardLinkReachesEveryName) {
    TempDir tmp;
    std::string first = tmp.file("first.ucs4"), second = tmp.file("second.ucs4");
    write_file(first, "old");
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    // Writing through one name and reading through the other shows that the existing file was
    // rewritten. Putting a new file under the second name would leave "old" under the first, give
    // different inode numbers and bring the link count down to 1.
    RunResult r = convert({"-o", second}, input("\xC7\xD1"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(first), peer("\xC7\xD1"));
    struct stat a, b;
    ASSERT_EQ(stat(first.c_str(), &a), 0);
    ASSERT_EQ(stat(second.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
}

TEST(Icvconv, OutputThroughASymbolicLinkWritesTheFileItNames) {
    // Whether that file exists yet or not, the link stays a link.
    for (bool exists : {true, false}) {
        // Each round gets a new directory, so in the second the link really dangles and the target
        // has to be created through it.
        TempDir tmp;
        std::string target = tmp.file("real.ucs4"), link = tmp.file("link.ucs4");
        if (exists) write_file(target, "old");
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        RunResult r = convert({"-o", link}, input("ok"));
        EXPECT_EQ(r.status, 0) << "exists " << exists << ": " << r.err;
        // is_symlink looks at the name itself without following it. Replacing the link with a
        // regular file would give the right content under the link's name but fail here and leave
        // the target unwritten.
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "exists " << exists;
        EXPECT_EQ(read_file(target), ucs4le({'o', 'k'})) << "exists " << exists;
    }
}

TEST(Icvconv, OutputNamesUpToTheLongestFileName) {
    TempDir tmp;
    // On Linux a file name may have at most 255 bytes. If the temporary name for an in-place run
    // were the output's name plus a suffix, a long output name would push it over the limit; at
    // 255 even one more byte fails with ENAMETOOLONG.
    for (size_t len : {241, 250, 255}) {
        std::string out = tmp.file(std::string(len, 'n'));
        RunResult r = convert({"-o", out}, input("\xC7\xD1"));
        EXPECT_EQ(r.status, 0) << len << ": " << r.err;
        EXPECT_EQ(read_file(out), peer("\xC7\xD1")) << len;
        // In place, through a temporary file beside it.
        write_file(out, "ok");
        r = convert({"-o", out, out});
        EXPECT_EQ(r.status, 0) << len << ": " << r.err;
        EXPECT_EQ(read_file(out), ucs4le({'o', 'k'})) << len;
        // Removing the result each time means the final count of zero speaks for all three lengths
        // at once.
        std::filesystem::remove(out);
    }
    EXPECT_EQ(list_dir(tmp.path()).size(), 0u);
}

TEST(Icvconv, WritableFileInADirectoryThatIsNot) {
    TempDir tmp;
    RunOptions opt = unprivileged(tmp);
    std::string dir = tmp.file("ro"), out = dir + "/out.ucs4";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // The file has to be written before the directory becomes read-only, or a run without root
    // could not create it.
    write_file(out, "old");
    // A uid of zero or more means unprivileged() asked for a change of user. This directory and
    // file were made by root after the scratch directory was given away, so `nobody` needs to be
    // made their owner.
    if (opt.uid >= 0) {
        ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(out.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    opt.stdin_data = "\xC7\xD1";
    // With mode 0555 no name can be added to the directory, so a temporary file beside the output
    // is impossible. The output is not an input here, so icvconv can and must write straight into
    // the existing file.
    RunResult r = convert({"-o", out}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), peer("\xC7\xD1"));
    EXPECT_EQ(list_dir(dir).size(), 1u);
    // Write permission is restored because, without it, a user other than root could not delete
    // the file inside when the scratch directory is cleared.
    chmod(dir.c_str(), 0755);
}

TEST(Icvconv, OutputFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir tmp;
    std::string f = tmp.file("theirs.txt");
    for (bool in_place : {false, true}) {
        // The file is filled again in each round, since the round before left converted text in
        // it, which would not be the input wanted here.
        write_file(f, "\xC7\xD1");
        ASSERT_EQ(chown(f.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(f.c_str(), 0604), 0);
        // The direct case writes into the existing file, which keeps its owner by itself. The
        // in-place case may create a new file, which would belong to root, the user icvconv runs
        // as here, unless owner, group and mode are carried over.
        RunResult r = in_place ? convert({"-o", f, f}) : convert({"-o", f}, input("\xC7\xD1"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(f), peer("\xC7\xD1"));
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(nobody)) << "in place " << in_place;
        EXPECT_EQ(st.st_gid, static_cast<gid_t>(nobody)) << "in place " << in_place;
        EXPECT_EQ(st.st_mode & 07777, 0604u) << "in place " << in_place;
    }
}

TEST(Icvconv, ClosedStandardDescriptors) {
    TempDir tmp;
    std::string in = tmp.file("in.txt"), out = tmp.file("out.ucs4");
    write_file(in, "\xC7\xD1");
    const std::string ebadf = std::strerror(EBADF);
    struct Case {
        std::vector<std::string> args;
        // A closed descriptor is different from one on /dev/null: its number is free, and the next
        // open() takes the lowest free number. With standard input closed, the output file could
        // become descriptor 0, and reading "standard input" would then read the output instead of
        // failing.
        bool close_stdin, close_stdout;
        int status;
        std::string err; // what the message says
        std::string written;
    } cases[] = {
        {{"-o", out}, true, false, 1, "(standard input): read error: " + ebadf, ""},
        {{"-o", out, in, "-"},
         true,
         false,
         1,
         "(standard input): read error: " + ebadf,
         peer("\xC7\xD1")},
        {{"-o", out, in}, true, false, 0, "", peer("\xC7\xD1")},
        {{in}, false, true, 1, "cannot write to standard output: " + ebadf, ""},
    };
    // The second case converts a real file before "-", so its text must be in the output although
    // the run fails. The third does not read standard input, and its being closed must then do no
    // harm.
    for (const Case &c : cases) {
        std::filesystem::remove(out);
        RunOptions opt;
        opt.close_stdin = c.close_stdin;
        opt.close_stdout = c.close_stdout;
        RunResult r = convert(c.args, opt);
        EXPECT_EQ(r.status, c.status) << c.err << ": " << r.err;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The case with standard output closed uses no -o, so there is no output file to read.
        if (!c.close_stdout) {
            EXPECT_TRUE(read_file(out) == c.written) << c.err;
        }
        // The input must survive too. If it were opened on the free number 1, text meant for
        // standard output would be aimed at the input file.
        EXPECT_EQ(read_file(in), "\xC7\xD1");
    }
    if (!have_glibc_iconv()) return;
    RunOptions closed;
    closed.close_stdin = true;
    EXPECT_EQ(glibc_convert({"-o", out}, closed).status, 1) << "glibc fails on it too";
}

TEST(Icvconv, OutputMayBeTheInputFile) {
    // However the output names an input, the input is read before it is
    // replaced, and an error leaves it as it was.
    TempDir tmp;
    std::string f = tmp.file("notes.txt"), sym = tmp.file("sym.txt"), hard = tmp.file("hard.txt");
    // The bad version has its error at the very end, after the whole sample has been converted. If
    // the output had been truncated or written to before that, the original text could no longer
    // be recovered.
    std::string text = read_file(sample_path), bad = text + "\xB0\x0A";
    ASSERT_EQ(symlink(f.c_str(), sym.c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        bool from_stdin;
    } cases[] = {
        {{"-o", f, f}, false},    {{"-o", sym, f}, false}, {{"-o", f, sym}, false},
        {{"-o", hard, f}, false}, {{"-o", f, "-"}, true},  {{"-o", f}, true},
    };
    for (const Case &c : cases) {
        // For each way of naming the file, the good text must be replaced by its conversion, and
        // the bad text must still be there byte for byte after status 1.
        for (const std::string &content : {text, bad}) {
            // Replacing a file can put a new inode under one of its names and so separate the hard
            // links. The extra name is therefore removed and linked again each time, after the new
            // content is in place. The symbolic link names a path and can stay.
            std::filesystem::remove(hard);
            write_file(f, content);
            ASSERT_EQ(chmod(f.c_str(), 0600), 0);
            ASSERT_EQ(link(f.c_str(), hard.c_str()), 0);
            RunResult r = convert(c.args, c.from_stdin ? input_file(f) : RunOptions());
            // In each case the output's name is the second argument, right after -o; a new case
            // has to keep that order.
            const std::string &out = c.args[1];
            std::string what = out + (c.from_stdin ? " < " : " ") + f;
            if (content == text) {
                EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                EXPECT_TRUE(read_file(out) == peer(text)) << what;
            } else {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_TRUE(read_file(out) == bad) << what;
            }
            EXPECT_EQ(file_mode(out), 0600u) << what;
            // The three names are the text file, its symbolic link and its hard link.
            EXPECT_EQ(list_dir(tmp.path()).size(), 3u) << what << ": no temporary file is left";
        }
    }
}

TEST(Icvconv, RunningOutOfMemoryLeavesNoTemporaryFile) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
    TempDir tmp;
    std::string f = tmp.file("notes.txt");
    const std::string text = read_file(sample_path);
    write_file(f, text);
    // The library is preloaded into the child alone, where the dynamic loader finds its symbols
    // before those of the C library. The run has to fail with the out-of-memory message, leaving
    // the original text and no second name in the directory.
    RunResult r =
        convert({"-o", f, f}, RunOptions().set_env("LD_PRELOAD", ICV_TEST_FAIL_AFTER_TEMPFILE));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(read_file(f) == text);
}

// ---------------------------------------------------------------------------
// Modules and names

// "NAME (ALIAS, ...)" with the documented aliases of the name.
std::string listed_name(const std::string &name, const Aliases &extra = {}) {
    // `sep` also serves as a flag. It is " (" until the first alias is added and ", " afterwards,
    // so the closing parenthesis appears only when an opening one was written. A name without
    // aliases is returned bare.
    std::string out = name, sep = " (";
    Aliases all = documented_aliases;
    all.insert(all.end(), extra.begin(), extra.end());
    for (const auto &[alias, target] : all) {
        if (target != name) continue;
        out += sep + alias;
        sep = ", ";
    }
    return sep == ", " ? out + ")" : out;
}

// What `-l` prints for the FROM%TO.so files of `dirs`: each encoding once
// with its aliases, then each pair, both sorted.
std::string listing_of(const std::vector<std::string> &dirs, const Aliases &extra = {}) {
    // The sets do both jobs of the listing: they sort by byte value, and they merge duplicates, so
    // an encoding that occurs in many pairs, or in several directories, is listed once.
    std::set<std::string> encodings;
    std::set<std::pair<std::string, std::string>> pairs;
    for (const std::string &dir : dirs)
        for (const std::string &name : list_dir(dir)) {
            const size_t pct = name.find('%');
            // Files such as `aliases` have no '%' and are passed over. The test on the length
            // comes before the substr of the last three characters, which would otherwise start
            // before the name.
            if (pct == std::string::npos || name.size() < 4 ||
                name.substr(name.size() - 3) != ".so")
                continue;
            // The 4 subtracted is the '%' and ".so". For "UTF-8%WINDOWS-949.so" the length is 20
            // and the '%' is at 5, so the target takes 20 - 5 - 4 = 11 characters, "WINDOWS-949".
            const std::string from = name.substr(0, pct),
                              to = name.substr(pct + 1, name.size() - pct - 4);
            encodings.insert(from);
            encodings.insert(to);
            pairs.emplace(from, to);
        }
    std::string out = "Encodings (aliases in parentheses):\n";
    for (const std::string &e : encodings)
        out += listed_name(e, extra) + "\n";
    out += "\nPairs:\n";
    for (const auto &[f, t] : pairs)
        out += f + " -> " + t + "\n";
    return out;
}

TEST(Icvconv, ListShowsTheEncodingsWithTheirAliasesThenThePairs) {
    RunResult r = icvconv({"-l", "--module-dir", module_dir});
    EXPECT_EQ(r.status, 0) << r.err;
    // These three searches use lines written out by hand, so an error shared by listing_of() and
    // icvconv would still be noticed. The newline on both sides of MS-CP949 shows that it is
    // listed without aliases.
    EXPECT_NE(r.out.find("\nMS-CP949\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nWINDOWS-949 (CP949, UHC, CP-949, MS949, KS_C_5601-1987, ks_c_5601)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nUTF-8 -> WINDOWS-949\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out, listing_of({module_dir}));
    // A note names the transliteration library the modules load.
    EXPECT_EQ(r.err, "icvconv: transliteration library: " + module_dir + "/icv-translit.so\n");
    // The library's name affects the note on standard error alone; the listing on standard output
    // must be the same as before.
    r = icvconv({"-l", "--module-dir", module_dir},
                RunOptions().set_env("ICV_TRANSLIT_LIB", "/nonexistent.so"));
    EXPECT_EQ(r.out, listing_of({module_dir}));
    EXPECT_EQ(r.err, "icvconv: transliteration library: none found (ICV_TRANSLIT_LIB is "
                     "'/nonexistent.so')\n");

    r = icvconv({"--list", "--module-dir", fake_dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing_of({fake_dir}));

    // Through the environment, the module directories come together.
    r = icvconv({"-l"}, RunOptions().set_env("ICV_MODULE_PATH", module_dir + ":" + fake_dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing_of({module_dir, fake_dir}));

    // A directory's aliases file shows beside the names it adds to.
    TempDir own;
    // A private directory with a single module makes the whole listing predictable. In the aliases
    // file each line is the alias and then the name it stands for, and the aliases are listed in
    // file order: PRETEND, then ALSO.
    std::filesystem::copy_file(fake_dir + "/FAKE%GOOD.so", own.file("FAKE%GOOD.so"));
    write_file(own.file("aliases"), "PRETEND FAKE\nFINE GOOD\nALSO FAKE\n");
    r = icvconv({"-l", "--module-dir", own.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Encodings (aliases in parentheses):\nFAKE (PRETEND, ALSO)\nGOOD (FINE)\n\n"
                     "Pairs:\nFAKE -> GOOD\n");

    // Finding no module is a failure.
    TempDir empty;
    r = icvconv({"-l", "--module-dir", empty.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no modules"), std::string::npos);
    // The two ways of naming a directory differ. An empty one given with --module-dir leaves
    // nothing to list, whereas an empty one in ICV_MODULE_PATH still lets the modules beside the
    // library be found, so that run succeeds.
    r = icvconv({"-l"}, RunOptions().set_env("ICV_MODULE_PATH", empty.path()));
    EXPECT_EQ(r.status, 0) << "the modules beside the library are found too";
    r = icvconv({"-l", "--module-dir", empty.file("missing")});
    EXPECT_EQ(r.status, 1);
}

// A leading byte-order mark of UTF-8 or UTF-16 input, towards a target that
// has no such character, is dropped with a note per file, however the input
// is read; --keep-bom keeps it (the target then lacks it); anywhere else
// U+FEFF is a character.
TEST(Icvconv, ALeadingByteOrderMarkIsDroppedForACodePage) {
    const std::string note = "dropped the byte-order mark at the start";
    // Literals are split after an escape such as \xBF because a following "A" is itself a hex
    // digit and would be read as part of the escape. With a buffer of one byte the mark arrives in
    // three reads, and the bytes have to be held until it is complete.
    const struct {
        std::vector<std::string> args;
        std::string in, out;
        bool noted;
        int status;
    } cases[] = {
        {{"-f", "UTF-8", "-t", "CP949"}, "\xEF\xBB\xBF\xED\x95\x9C\r\n", "\xC7\xD1\r\n", true, 0},
        {{"--buffer-size", "1", "-f", "UTF-8", "-t", "CP949"},
         "\xEF\xBB\xBF"
         "A",
         "A",
         true,
         0},
        {{"-f", "UTF-16LE", "-t", "EUC-KR"},
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         "A",
         true,
         0},
        {{"-f", "UTF-16BE", "-t", "MS-CP949"},
         std::string("\xFE\xFF\0"
                     "A",
                     4),
         "A",
         true,
         0},
        {{"--keep-bom", "-f", "UTF-8", "-t", "CP949"},
         "\xEF\xBB\xBF"
         "A",
         "",
         false,
         1},
        {{"-f", "UTF-8", "-t", "CP949"}, "A\xEF\xBB\xBF", "A", false, 1},
        {{"-f", "UTF-8", "-t", "CP949"},
         "\xEF\xBB"
         "A",
         "",
         false,
         1},
        {{"-f", "CP949", "-t", "UTF-8"}, "A", "A", false, 0},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--module-dir", module_dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = icvconv(args, input(c.in));
        const std::string what = c.args.front() + " " + hex_bytes(c.in);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // The note is checked in both directions: it has to appear when a mark was dropped and be
        // absent otherwise. The input EF BB 41 begins like a mark but is not one, so it has to
        // fail as ordinary illegal input, with no output and no note.
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << what << ": " << r.err;
    }
}

// UTF-16 and UTF-32: the mark at the start tells the order and is no text.
// It is not dropped with a note (the module reads it), lines and columns
// are followed over it and in its order, also in calls after the first, and
// a marked target's mark stays before what stands for illegal input.
TEST(Icvconv, AMarkTellsTheOrderOfUtf16AndUtf32) {
    using S = std::string;
    // Byte offsets count the mark but columns do not. In FE FF 00 41 00 0A 00 42 00 E9 the last
    // unit is at offset 8; after the newline comes B in column 1, so the lacking character is
    // reported at 2:2.
    const struct {
        std::vector<S> args;
        S in, out, err; // err: a part of the messages, or "" for none at all
        int status;
    } cases[] = {
        {{"-f", "UTF-16", "-t", "CP949"}, S("\xFE\xFF\0A\xAC\0", 6), "A\xB0\xA1", "", 0},
        {{"-f", "utf16", "-t", "CP949"}, S("A\0\0\xAC", 4), "A\xB0\xA1", "", 0},
        {{"-f", "UTF-32", "-t", "EUC-KR"}, S("\0\0\xFE\xFF\0\0\0A", 8), "A", "", 0},
        {{"-f", "UTF-16", "-t", "CP949"},
         S("\xFF\xFE\xFF\xFE"
           "A\0",
           6),
         "",
         "(standard input):1:1: cannot convert U+FEFF to CP949 at byte offset 2",
         1},
        {{"--check", "-f", "UTF-16", "-t", "MS-CP949"},
         S("\xFE\xFF\0A\0\n\0B\0\xE9", 10),
         "(standard input):2:2: U+00E9, which MS-CP949 lacks (byte offset 8)\n",
         "",
         1},
        // U+0100 read in the other order would be U+0001, which it has.
        {{"--buffer-size", "2", "--check", "-f", "UTF-16", "-t", "MS-CP949"},
         S("\xFE\xFF\0A\0\n\0B\x01\0", 10),
         "(standard input):2:2: U+0100, which MS-CP949 lacks (byte offset 8)\n",
         "",
         1},
        // A lone low surrogate, which read the other way would be a character.
        {{"-f", "UTF-16", "-t", "CP949"},
         S("\xFE\xFF\0A\xDC\0\0B", 8),
         "A",
         "illegal input sequence at byte offset 4 (bytes DC 00)",
         1},
        {{"-c", "-f", "UTF-32", "-t", "CP949"},
         S("\0\0\xFE\xFF\0\0\0A\0\0\xDC\0\0\0\0B", 16),
         "AB",
         "1 illegal sequence dropped",
         0},
        {{"--string", "-f", "UTF-16", "-t", "CP949"},
         S("\xFE\xFF\0A\0\n\0\xE9", 8),
         "A\n",
         "(standard input):2:1: cannot convert U+00E9 to CP949 at byte offset 6",
         1},
        {{"--check", "-f", "CP949", "-t", "UTF-16"},
         "A\xFF",
         "(standard input):1:2: illegal bytes FF (byte offset 1)\n",
         "",
         1},
        {{"--illegal=replace", "-f", "CP949", "-t", "UTF-16"},
         "\xFF"
         "A",
         S("\xFF\xFE?\0A\0", 6),
         "",
         0},
    };
    for (const auto &c : cases) {
        std::vector<S> args = {"--module-dir", module_dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = icvconv(args, input(c.in));
        const S what = c.args.front() + " " + hex_bytes(c.in);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        // For a run that fails, only the beginning of the output is compared. --check prints a
        // summary after the lines given here, and spelling it out in each case would add nothing.
        EXPECT_EQ(c.status == 0 ? r.out : r.out.substr(0, c.out.size()), c.out) << what;
        // An empty `err` asks for silence only where the run succeeds. For a failing case it makes
        // no demand, which suits the --check cases, whose findings go to standard output.
        if (c.err.empty())
            EXPECT_EQ(r.status == 0 ? r.err : "", "") << what;
        else
            EXPECT_NE(r.err.find(c.err), S::npos) << what << ": " << r.err;
    }
    // Cut into pieces, every piece would have to know the order, and a
    // marked output would start each one with a mark: such inputs go whole.
    TempDir tmp;
    S text = "\xFE\xFF";
    // Each round adds three UTF-16BE units: A, U+AC00 and a newline. With the mark that makes 2 +
    // 400 * 6 = 2402 bytes, far more than the piece size of 64 used below, so the input would be
    // cut into many pieces if it were allowed to be.
    for (int i = 0; i < 400; ++i)
        text += S("\0A\xAC\0\0\n", 6);
    write_file(tmp.file("in"), text);
    RunResult serial =
        icvconv({"--module-dir", module_dir, "-f", "UTF-16", "-t", "CP949", tmp.file("in")});
    RunResult parallel = icvconv({"--module-dir", module_dir, "-j", "4", "--piece-size", "64", "-f",
                                  "UTF-16", "-t", "CP949", tmp.file("in")});
    ASSERT_EQ(serial.status, 0) << serial.err;
    EXPECT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.out, serial.out);
    write_file(tmp.file("cp"), serial.out);
    serial = icvconv({"--module-dir", module_dir, "-f", "CP949", "-t", "UTF-16", tmp.file("cp")});
    parallel = icvconv({"--module-dir", module_dir, "-j", "4", "--piece-size", "64", "-f", "CP949",
                        "-t", "UTF-16", tmp.file("cp")});
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(serial.out.substr(0, 2), "\xFF\xFE");
    // The converted text consists of the bytes 41 00 00 AC 0A 00, repeated, and has no FE of its
    // own. A single FE in the whole output thus means a single mark, where joining separately
    // converted pieces would have left one per piece.
    EXPECT_EQ(std::count(serial.out.begin(), serial.out.end(), '\xFE'), 1);
    // Its NUL bytes are text, not the sign of a binary file.
    std::filesystem::create_directory(tmp.file("tree"));
    // The same text now lies in a directory tree. Its zero bytes could pass for binary data, and
    // the recursive run must still convert it, writing tree/a.txt to out/a.txt with the same bytes
    // as the run on a single file.
    write_file(tmp.file("tree/a.txt"), text);
    RunResult tree = icvconv({"--module-dir", module_dir, "-f", "UTF-16", "-t", "CP949", "-r",
                              "--output-dir", tmp.file("out"), tmp.file("tree")});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(read_file(tmp.file("out/a.txt")), read_file(tmp.file("cp")));
}

// The README's table of names is the encodings section of what -l prints.
TEST(Icvconv, TheReadmesNamesAreWhatListPrints) {
    const std::string readme = read_file(std::string(ICV_SOURCE_DIR) + "/README.md");
    const std::string marker = "<!-- icvconv -l: encodings -->\n```\n";
    const size_t at = readme.find(marker);
    ASSERT_NE(at, std::string::npos) << "no table of names in the README";
    const size_t from = at + marker.size(), end = readme.find("```", from);
    ASSERT_NE(end, std::string::npos);
    RunResult r = icvconv({"-l", "--module-dir", module_dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = "Encodings (aliases in parentheses):\n";
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The section ends at the blank line before the pairs. Adding 1 to the position of "\n\n"
    // keeps the newline of the last name, which the README's table also has before its closing
    // fence, so the two can be compared whole.
    const std::string names = r.out.substr(head.size(), r.out.find("\n\n") + 1 - head.size());
    EXPECT_EQ(readme.substr(from, end - from), names);
}

// The names people type: any case, '-' and '_' alike or left out; a name
// nobody knows gets the nearest known ones.
TEST(Icvconv, NamesAsTypedAndTheNearestForAnUnknownOne) {
    // The three spellings differ in case, in '-' against '_', and in where a separator stands or
    // is missing; they all have to lead to MS-CP949. The expected bytes 00 AC are U+AC00 in
    // little-endian order.
    for (const char *from : {"mscp949", "MS_CP949", "ms-cp-949"}) {
        RunResult r =
            icvconv({"--module-dir", module_dir, "-f", from, "-t", "utf16le"}, input("\xB0\xA1"));
        EXPECT_EQ(r.status, 0) << from << ": " << r.err;
        EXPECT_EQ(r.out, std::string("\x00\xAC", 2)) << from;
    }
    RunResult r =
        icvconv({"--module-dir", module_dir, "-f", "cp949", "-t", "UTF_16_LE"}, input("\xA2\xE6"));
    EXPECT_EQ(r.status, 0) << r.err;
    // CP949 resolves to WINDOWS-949, which has A2E6 as U+20AC, hence the bytes AC 20. Had the name
    // led to MS-CP949, the same input would have been refused, so this tells the two tables apart.
    EXPECT_EQ(r.out, "\xAC\x20") << "CP949 is the later edition";
    const struct {
        const char *from, *to, *hint;
    } cases[] = {
        {"utf-15", "MS-CP949", "did you mean UTF-16 for 'utf-15'?"},
        {"MS-CP94", "UTF-8", "did you mean MS-CP949 for 'MS-CP94'?"},
        {"CP949", "UTF-9", "did you mean UTF-8 for 'UTF-9'?"},
        {"UTF-8", "UTF-33", "did you mean UTF-32 for 'UTF-33'?"},
    };
    // Each case has one wrong name, sometimes the source and sometimes the target. The suggestion
    // quotes the name as it was typed, so the user can see which of the two is meant.
    for (const auto &c : cases) {
        r = icvconv({"--module-dir", module_dir, "-f", c.from, "-t", c.to}, input("a"));
        EXPECT_EQ(r.status, 1) << c.from;
        EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
    }
    // KOI8-R is not close to any known name. A suggestion here would only mislead, so the message
    // has to do without one.
    r = icvconv({"--module-dir", module_dir, "-f", "KOI8-R", "-t", "UTF-8"}, input("a"));
    EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << "nothing is near: " << r.err;
}

TEST(Icvconv, FindsTheModuleThroughTheEnvironment) {
    RunResult r = icvconv({"-f", "MS-CP949", "-t", "UCS-4LE"},
                          input("\xC7\xD1").set_env("ICV_MODULE_PATH", module_dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, peer("\xC7\xD1"));
}

TEST(Icvconv, UnknownCodesetIsNotSupported) {
    // The message names the module looked for, aliases resolved.
    struct Case {
        const char *from, *to, *file;
    } cases[] = {{"NOPE", "UCS-4LE", "NOPE%UCS-4LE.so"},
                 {"MS-CP949", "ISO-8859-1", "MS-CP949%ISO-8859-1.so"},
                 {"cp949", "nope", "WINDOWS-949%nope.so"}};
    // Aliases are resolved before the file name is made, so "cp949" shows up as WINDOWS-949 while
    // the unknown "nope" stays as typed. The status is 1: the command is well formed, and only the
    // module is lacking.
    for (const Case &c : cases) {
        RunResult r = icvconv({"--module-dir", module_dir, "-f", c.from, "-t", c.to}, input("abc"));
        EXPECT_EQ(r.status, 1) << c.from;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("not supported"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    }
}

TEST(Icvconv, RefusesCodesetNamesThatWouldChangeThePath) {
    // A module one level up would be found by "../MS-CP949" if the name got
    // into the path.
    TempDir tmp;
    // If the name were put into the path unchecked, "mods/../MS-CP949%UCS-4LE.so" would open the
    // copy one level up and the conversion would succeed. Having a real module there turns a
    // missing check into a visible success instead of another "not found".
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
        // These names are refused as usage errors, with status 2, not as codesets that are not
        // supported, which give 1. The message quotes the character it objects to; for
        // "../MS-CP949" that is the leading dot, although a slash comes after it.
        EXPECT_EQ(r.status, 2) << c.from << " " << c.to;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("name"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// ---------------------------------------------------------------------------
// Behaviour options

TEST(Icvconv, IllegalInputModes) {
    // The newline after B0 cannot be a trail byte, so B0 alone is illegal and the newline has to
    // survive in each mode. The input thus falls into three parts, and the two valid ones can be
    // converted by the peer separately.
    const std::string pre = "\xB0\xA1"
                            "ab",
                      bad = "\xB0", post = "\nc\xC7\xD1";
    const std::string in = pre + bad + post;
    const std::string p = peer(pre), q = peer(post);
    const std::string dropped = "dropped", replaced = "replaced with '?'",
                      hexed = "written as a hex form";
    struct Case {
        std::vector<std::string> args;
        std::string expected;
        // This is a reference, so the strings it is bound to have to be defined before the table
        // and live as long as it does.
        const std::string &how; // said at the end, with the count
    } cases[] = {
        {{"-c"}, p + q, dropped},
        {{"--illegal=discard"}, p + q, dropped},
        {{"-c", "--illegal=discard"}, p + q, dropped},
        {{"--illegal=replace"}, p + ucs4le({'?'}) + q, replaced},
        {{"--illegal=hex"}, p + ucs4le({'I', 'L', '-', '-', 'B', '0'}) + q, hexed},
        {{"--illegal", "replace", "--buffer-size", "3"}, p + ucs4le({'?'}) + q, replaced},
        {{"--illegal=hex", "--buffer-size", "1"},
         p + ucs4le({'I', 'L', '-', '-', 'B', '0'}) + q,
         hexed},
    };
    for (const Case &c : cases) {
        RunResult r = convert(c.args, input(in));
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "icvconv: (standard input): 1 illegal sequence " + c.how + "\n");
        EXPECT_TRUE(r.out == c.expected) << c.args[0];
        // Quietly with -s.
        std::vector<std::string> silent = c.args;
        silent.push_back("-s");
        r = convert(silent, input(in));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.expected) << c.args[0];
    }
    // Asking for "stop" by name has to behave like giving no --illegal at all, message and hint
    // included.
    RunResult r = convert({"--illegal=stop"}, input(in));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, illegal_message("(standard input)", pre, bad));
}

TEST(Icvconv, RestoreHexTurnsMarksBackIntoBytes) {
    // The restored byte goes into the output as it is, not as a code point. The expected result is
    // therefore four-byte units, then the single byte B0, then more units, and its length is not a
    // multiple of four.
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
    // Each mode is tried on both marks. "illegal" restores IL--B0 and leaves NI--B0 as six
    // ordinary characters, "non-id" does the opposite, and "both" restores the two. The small
    // buffers cut the six characters of a mark across several reads.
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
    // The sample has no character that the target lacks, so --translit has nothing to replace and
    // the output has to equal a plain conversion.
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
         illegal_message("(standard input)", "ab", "\xB0")},
        {{"--string"},
         "ab\xB0",
         1,
         ucs4le({'a', 'b'}),
         incomplete_message("(standard input)", "ab")},
        {{"--string", "-s"}, "ab\xB0\x0A", 1, ucs4le({'a', 'b'}), ""},
    };
    // With --string, replacing illegal input is done without the count that an ordinary conversion
    // prints at the end: the expected message of that case is empty. Errors that stop the run are
    // worded exactly as they are elsewhere.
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

// This reads back lines such as "         1  U+D55C    ..." for the tests to compare by field. A
// line without "U+" is a failure, so dumps that contain hex forms of illegal bytes have to be
// compared as text instead.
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
        // There is one dump line per character, and the peer's output has four bytes per
        // character, so its length divided by four is the expected number of lines. This has to
        // hold before the loop below can use the same index for both.
        ASSERT_EQ(lines.size(), units.size() / 4);
        // Offsets follow from the encoding: a byte from 0x80 leads a pair.
        size_t offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string unit = units.substr(i * 4, 4);
            // The code point is put together from the little-endian unit. The fourth byte is left
            // out, since code points end at 10FFFF and it is zero.
            uint32_t cp = static_cast<unsigned char>(unit[0]) |
                          static_cast<unsigned char>(unit[1]) << 8 |
                          static_cast<unsigned char>(unit[2]) << 16;
            EXPECT_EQ(lines[i].offset, offset) << "line " << i;
            EXPECT_EQ(lines[i].cp, cp) << "line " << i;
            // For a printable character the dump has to show its UTF-8 form, which the peer
            // supplies from the same unit. A control has to be spelled out, because a raw newline
            // would break the one line per character that the parser relies on.
            if (cp >= 0x20 && cp != 0x7F) {
                EXPECT_EQ(lines[i].glyph, peer_convert("UTF-8", "UCS-4LE", unit).value())
                    << "line " << i;
            } else {
                EXPECT_EQ(lines[i].glyph.find('\n'), std::string::npos);
                EXPECT_FALSE(lines[i].glyph.empty()) << "a control is spelled out";
            }
            // The offset is advanced from the input bytes, independently of what the dump says:
            // two for C7 D1, one for an ASCII letter. In text that has already converted without
            // error, a byte from 0x80 up at a character's start is always a lead.
            offset += static_cast<unsigned char>(text[offset]) >= 0x80 ? 2 : 1;
        }
    }
}

TEST(Icvconv, DumpOfHexMarksPointsAtTheIllegalBytes) {
    // 81 80 is one illegal sequence of two bytes, so its two hex forms share one line at offset 1
    // and "b" follows at 3. FF is a sequence of its own at 4. The lines are compared as text
    // because parse_dump() rejects lines without a code point.
    RunResult r = convert({"--dump", "--illegal=hex"}, input("a\x81\x80"
                                                             "b\xFF"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each hex form is one line at the offset of the bytes it stands for.
    const std::string want = "         0  U+0061    a\n"
                             "         1  IL--81IL--80  (illegal bytes 81 80)\n"
                             "         3  U+0062    b\n"
                             "         4  IL--FF  (illegal bytes FF)\n";
    EXPECT_EQ(r.out, want);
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
    // The output is cut at the second heading, so each part is parsed by itself; parse_dump()
    // skips the heading and the blank line between files. C7 D1 after the one-byte "x" is expected
    // at offset 1 with code point D55C.
    std::vector<DumpLine> la = parse_dump(r.out.substr(ha, hb - ha)),
                          lb = parse_dump(r.out.substr(hb));
    ASSERT_EQ(la.size(), 2u);
    EXPECT_EQ(la[1].offset, 1u);
    EXPECT_EQ(la[1].cp, 0xD55Cu);
    ASSERT_EQ(lb.size(), 1u);
    EXPECT_EQ(lb[0].offset, 0u) << "offsets count from each file's start";
}

TEST(Icvconv, DumpStopsAtIllegalInputLikeTheConversion) {
    // The two characters before the bad byte are shown, and the error is the same text as for a
    // conversion, so position and offset refer to the input and not to the dump.
    RunResult r = convert({"--dump"}, input("ab\xB0\x0A"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parse_dump(r.out).size(), 2u);
    EXPECT_EQ(r.err, illegal_message("(standard input)", "ab", "\xB0"));
}

// ---------------------------------------------------------------------------
// Every Unicode target, --check, illegal input handled to the end

// The Unicode forms a module from MS-CP949 was built for, by the names
// glibc also knows them by.
std::vector<std::string> unicode_targets() {
    // The modules are looked for on disk, so the tests that loop over this list adapt to a build
    // with fewer targets. The list is in a fixed order, and its first entry serves as the
    // reference in the dump comparison.
    std::vector<std::string> found;
    for (const char *to : {"UTF-8", "UTF-16LE", "UTF-16BE", "UCS-4LE", "UCS-4BE"})
        if (access((module_dir + "/MS-CP949%" + to + ".so").c_str(), F_OK) == 0)
            found.push_back(to);
    return found;
}

// Typed as users do: in other case, or by an alias.
std::string typed(const std::string &to) {
    // The two UCS-4 names and UTF-8 get spellings that need the alias table or the loose matching
    // of names. The UTF-16 forms are only put into lower case. tolower() needs the cast because a
    // negative char is outside its domain.
    if (to == "UCS-4LE") return "utf-32le";
    if (to == "UCS-4BE") return "ucs4be";
    if (to == "UTF-8") return "utf8";
    std::string lower = to;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The built icvconv finds the built modules by itself: nothing in the
// environment and no --module-dir.
TEST(Icvconv, ConvertsStraightToEveryUnicodeTarget) {
    const std::string text = read_file(sample_path);
    ASSERT_FALSE(unicode_targets().empty());
    RunOptions nothing_set;
    // A variable paired with nullopt has no value at all, which is not the same as an empty one.
    // It keeps a setting in the environment of the person running the tests from helping icvconv
    // to find its modules.
    nothing_set.env.emplace_back("ICV_MODULE_PATH", std::nullopt);
    for (const std::string &to : unicode_targets()) {
        std::optional<std::string> expected = peer_convert(to.c_str(), "CP949", text);
        ASSERT_TRUE(expected.has_value()) << to;
        for (const std::string &name : {to, typed(to)}) {
            RunResult r = icvconv({"-f", "cp949", "-t", name, sample_path}, nothing_set);
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_TRUE(r.out == *expected) << name;
        }
    }
}

// The README's first command: the bundled sample straight to UTF-8, with
// nothing but -f and -t.
TEST(Icvconv, TheReadmesFirstCommandPrintsTheSampleAsUtf8) {
    RunOptions nothing_set;
    nothing_set.env.emplace_back("ICV_MODULE_PATH", std::nullopt);
    RunResult r =
        icvconv({"-f", "MS-CP949", "-t", "UTF-8", ICV_TEST_DATA_DIR "/../sample.txt"}, nothing_set);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == read_file(ICV_TEST_DATA_DIR "/../sample.utf8.txt"));
}

TEST(Icvconv, DumpIsTheSameWhateverTheUnicodeTarget) {
    if (unicode_targets().size() < 2) GTEST_SKIP() << "only one Unicode target was built";
    // The tail adds a stray lead byte before a newline and the refused A2E6, so the comparison
    // also covers the lines for hex forms, which the dump has to recognise in the units of each
    // target.
    const std::string in = read_file(sample_path) + "a\xB0\x0A\xA2\xE6z";
    std::string first;
    for (const std::string &to : unicode_targets()) {
        RunResult r = icvconv(
            {"--module-dir", module_dir, "-f", "MS-CP949", "-t", to, "--dump", "--illegal=hex"},
            input(in));
        EXPECT_EQ(r.status, 0) << to << ": " << r.err;
        // The first target's dump becomes the reference, and the following ones are compared with
        // it. Offsets and characters come from the input, so the width and byte order of the
        // target may not show.
        if (first.empty()) first = r.out;
        EXPECT_TRUE(r.out == first) << to << " dumps differently from " << unicode_targets()[0];
    }
}

// The fixture: good.txt converts; bad.txt has a stray lead byte, a code
// later editions map, and a character cut short by the end of the file.
const std::string check_dir = ICV_TEST_DATA_DIR "/check";

// The label starts each line, and the three positions belong to the fixture bad.txt; editing that
// file means changing them here as well. Only the second finding has a note, since A2E6 is one of
// the two codes that have one.
std::string check_report(const std::string &bad) {
    return bad + ":2:3: illegal bytes B0 (byte offset 12)\n" + bad +
           ":3:2: illegal bytes A2 E6 (byte offset 16): " + a2e6_note + "\n" + bad +
           ":4:4: incomplete character C7 (byte offset 24)\n";
}

TEST(Icvconv, CheckReportsEachIllegalSequenceWhereItIs) {
    const std::string good = check_dir + "/good.txt", bad = check_dir + "/bad.txt",
                      missing = check_dir + "/missing.txt";
    // The positions are where the named bytes are.
    const std::string bytes = read_file(bad);
    // These checks tie the numbers in check_report() to the bytes of the fixture, so an edit to
    // bad.txt shows up as a wrong fixture and not as a fault of icvconv. The first ten bytes and
    // two more one-byte characters reach offset 12, which is 2:3.
    EXPECT_EQ(bytes.substr(12, 1), "\xB0");
    EXPECT_EQ(bytes.substr(16, 2), "\xA2\xE6");
    EXPECT_EQ(bytes.substr(24), "\xC7");
    EXPECT_EQ(position_after(bytes.substr(0, 10) + "ab"), "2:3");

    const std::string expected = good + ": ok\n" + check_report(bad) +
                                 "3 files checked: 1 ok, 1 with illegal input (3 sequences), "
                                 "1 could not be read\n";
    std::vector<std::vector<std::string>> runs = {
        {}, {"--buffer-size", "1"}, {"--buffer-size", "3"}};
    for (const std::string &to : unicode_targets())
        runs.push_back({"-t", typed(to)});
    // The report describes the input, so it has to be the same for each buffer size and each
    // Unicode target. With a buffer of one byte, even the two-byte sequence A2 E6 is spread over
    // two reads.
    for (const auto &extra : runs) {
        std::vector<std::string> args = {"--check", "-f", "ms-cp949", good, bad, missing};
        args.insert(args.begin() + 1, extra.begin(), extra.end());
        // -t defaults to UTF-8, where that module was built.
        bool has_target = std::find(extra.begin(), extra.end(), "-t") != extra.end();
        // Without -t, --check converts to UTF-8. If that module was not built, the run is given a
        // target here, because otherwise it would fail for want of a module.
        if (!has_target && access((module_dir + "/MS-CP949%UTF-8.so").c_str(), F_OK) != 0)
            args.insert(args.begin() + 1, {"-t", "UCS-4LE"});
        RunResult r = icvconv(args);
        std::string what = extra.empty() ? "default" : extra.back();
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, expected) << what;
        // The file that cannot be opened is named on standard error. The report on standard output
        // shows it only in the final count, so the report holds findings about text and nothing
        // else.
        EXPECT_EQ(r.err, "icvconv: cannot open input file " + missing + ": " +
                             std::strerror(ENOENT) + "\n")
            << what;
    }
    // From standard input, and a run with nothing wrong.
    RunResult r = icvconv({"--check", "-f", "MS-CP949", "-t", "UCS-4LE"}, input_file(bad));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, check_report("(standard input)") +
                         "1 file checked: 0 ok, 1 with illegal input (3 sequences), 0 could not "
                         "be read\n");
    // The same file given twice is checked and counted twice. With no findings and no unreadable
    // file, the status is 0.
    r = icvconv({"--check", "-f", "MS-CP949", "-t", "UCS-4LE", good, good});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, good + ": ok\n" + good + ": ok\n" +
                         "2 files checked: 2 ok, 0 with illegal input (0 sequences), 0 could not "
                         "be read\n");
    EXPECT_EQ(r.err, "");
}

TEST(Icvconv, ACharacterCutShortAtTheEndIsIllegalInputLikeAnyOther) {
    const std::string sample = read_file(sample_path);
    for (const std::string &prefix : {std::string("ab"), sample}) {
        for (const char *lead : {"\xB0", "\x81", "\xFE"}) {
            const std::string in = prefix + lead, p = peer(prefix);
            // The expected hex form is made from the lead byte itself: for B0 it is the six
            // characters "IL--B0", each of which becomes a unit of its own in the output.
            const std::string hex = std::string("IL--") + hex_bytes(lead);
            struct Case {
                const char *mode, *how;
                std::string out;
            } cases[] = {
                {"-c", "dropped", p},
                {"--illegal=replace", "replaced with '?'", p + ucs4le({'?'})},
                {"--illegal=hex", "written as a hex form",
                 p + ucs4le(std::vector<uint32_t>(hex.begin(), hex.end()))},
            };
            for (const Case &c : cases) {
                // With sizes 1 and 2 the lone lead may come in a read by itself, and the chosen
                // mode can be applied only once the end of the input has been seen. The count must
                // still be one sequence.
                for (const char *size : {"", "1", "2"}) {
                    std::vector<std::string> args = {c.mode};
                    if (*size) args.insert(args.end(), {"--buffer-size", size});
                    RunResult r = convert(args, input(in));
                    EXPECT_EQ(r.status, 0) << c.mode << " " << hex_bytes(lead) << ": " << r.err;
                    EXPECT_TRUE(r.out == c.out) << c.mode << " " << hex_bytes(lead);
                    EXPECT_EQ(r.err, std::string("icvconv: (standard input): 1 illegal sequence ") +
                                         c.how + "\n");
                }
            }
            // glibc's iconv -c drops it too (and fails where this succeeds).
            if (!have_glibc_iconv()) continue;
            RunResult g = run({glibc_iconv, "-c", "-f", "CP949", "-t", "UCS-4LE"}, input(in));
            EXPECT_TRUE(g.out == p) << "glibc -c, " << hex_bytes(lead);
        }
    }
}

TEST(Icvconv, TheLineAtTheEndCountsEachFilesIllegalSequences) {
    TempDir tmp;
    const std::string a = tmp.file("a.txt"), clean = tmp.file("clean.txt"), b = tmp.file("b.txt");
    write_file(a, "x\xB0\x0Ay\xA2\xE7z");
    write_file(clean, "plain\n");
    write_file(b, "\xB0\xA1\xC7");
    RunResult r = convert({"-c", a, clean, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == peer("x\nyz") + peer("plain\n") + peer("\xB0\xA1"));
    // The first file has two sequences, B0 and A2 E7; the last has one, the C7 cut short by its
    // end. The file without any is not mentioned, and the word is singular for one and plural for
    // two.
    EXPECT_EQ(r.err, "icvconv: " + a + ": 2 illegal sequences dropped\nicvconv: " + b +
                         ": 1 illegal sequence dropped\n");
}

// ---------------------------------------------------------------------------
// Usage

TEST(Icvconv, UsageErrorsExitWithTwo) {
    // Each case has exactly what is needed to make it invalid: a missing codeset, an unknown
    // option, an option without its value, a bad value, or two options that exclude each other.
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
        {icvconv_path, "-f", "MS-CP949", "--check", "-o", "out"},
        {icvconv_path, "-f", "MS-CP949", "--check", "-c"},
        {icvconv_path, "-f", "MS-CP949", "--check", "--illegal=replace"},
        {icvconv_path, "-f", "MS-CP949", "--check", "--dump"},
        {icvconv_path, "-f", "MS-CP949", "--check", "--string"},
        {icvconv_path, "-f", "MS-CP949", "--check", "--restore-hex=illegal"},
        {icvconv_path, "--check"}, // no source
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--dump", "--restore-hex=illegal"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--dump", "--string"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--buffer-size", "0"},
        {icvconv_path, "-f", "MS-CP949", "-t", "UCS-4LE", "--buffer-size", "12x"},
    };
    for (const auto &argv : cases) {
        std::vector<std::string> full = argv;
        // The module directory goes in right after the program's name. There it cannot be taken as
        // the value of a last option that lacks one, such as -f, and a missing module cannot be
        // the reason for a failure.
        full.insert(full.begin() + 1, {"--module-dir", module_dir});
        RunResult r = run(full, input("abc"));
        std::string what = argv.size() > 1 ? argv.back() : "(no arguments)";
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err.rfind("icvconv: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << what;
    }
    // --dump and --check read the output, which must be a Unicode form.
    for (const char *opt : {"--dump", "--check"}) {
        // The fake directory does have a module from FAKE to GOOD, so the refusal comes from GOOD
        // not being a Unicode form and not from a codeset that cannot be found.
        RunResult r =
            icvconv({"--module-dir", fake_dir, "-f", "FAKE", "-t", "GOOD", opt}, input("abc"));
        EXPECT_EQ(r.status, 2) << opt << ": " << r.err;
        EXPECT_EQ(r.out, "") << opt;
        EXPECT_NE(r.err.find("Unicode"), std::string::npos) << r.err;
    }
}

// Every option token of `text`: "--name" words, and "-x" before ", " or
// "  " as --help lays out its short options.
std::set<std::string> options_in(const std::string &text, bool short_too) {
    std::set<std::string> found;
    for (size_t i = 0; (i = text.find('-', i)) != std::string::npos; ++i) {
        // A hyphen after a letter, a digit or another hyphen is inside a word already handled. In
        // "--from-code" the first hyphen starts the token, the second follows a hyphen and the
        // third follows "m", so the option is found once.
        if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '-'))
            continue;
        size_t end = i + 1;
        bool is_long = end < text.size() && text[end] == '-';
        if (is_long) ++end;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        std::string word = text.substr(i, end - i);
        // A long option needs a lower-case letter after the two hyphens and at least two
        // characters of name, which keeps out rules made of hyphens. Short options are accepted
        // only in the layout of --help, since a lone hyphen and letter occur in prose too.
        if (is_long && word.size() > 3 && std::islower(static_cast<unsigned char>(word[2])))
            found.insert(word);
        else if (!is_long && short_too && word.size() == 2 &&
                 std::isalpha(static_cast<unsigned char>(word[1])) &&
                 (text.compare(end, 2, ", ") == 0 || text.compare(end, 2, "  ") == 0))
            found.insert(word);
    }
    return found;
}

// The manual with its escaped hyphens read as hyphens.
std::string manual_text() {
    std::string man = read_file(ICV_SOURCE_DIR "/host/icvconv.1"), out;
    // A manual page writes "\-\-check" for "--check". Only a backslash directly before a hyphen is
    // dropped; other escapes stay as they are.
    for (size_t i = 0; i < man.size(); ++i)
        if (!(man[i] == '\\' && i + 1 < man.size() && man[i + 1] == '-')) out += man[i];
    return out;
}

TEST(Icvconv, HelpManualAndReadmeNameTheSameOptions) {
    RunResult help = icvconv({"--help"});
    EXPECT_EQ(help.status, 0);
    // The set taken from --help is the common measure. The list below makes sure the expected
    // options are in it, and the loop after that looks for each of its members in the other two
    // documents and in the program.
    const std::set<std::string> in_help = options_in(help.out, true);
    for (const char *opt : {"-f",
                            "--from-code",
                            "-t",
                            "--to-code",
                            "-o",
                            "--output",
                            "-c",
                            "-s",
                            "--silent",
                            "-l",
                            "--list",
                            "--module-dir",
                            "--illegal",
                            "--restore-hex",
                            "--non-identical",
                            "--translit",
                            "--string",
                            "--skip-nul",
                            "--keep-bom",
                            "--dump",
                            "--check",
                            "--no-progress",
                            "-j",
                            "--jobs",
                            "-r",
                            "--recursive",
                            "-L",
                            "--dereference",
                            "--in-place",
                            "--output-dir",
                            "--binary",
                            "--report",
                            "-h",
                            "--help",
                            "-V",
                            "--version"})
        EXPECT_EQ(in_help.count(opt), 1u) << opt << " is missing from --help";
    EXPECT_NE(help.out.find("ICV_MODULE_PATH"), std::string::npos);
    const std::string man = manual_text(), readme = read_file(ICV_SOURCE_DIR "/docs/icvconv.md");
    for (const std::string &opt : in_help) {
        EXPECT_NE(man.find(opt), std::string::npos) << opt << " is missing from icvconv.1";
        EXPECT_NE(readme.find("`" + opt), std::string::npos)
            << opt << " is missing from docs/icvconv.md";
        // The option is given alone, so the run may well fail for lack of a value or of codesets.
        // Only the two messages for an option the parser does not know count as a failure here.
        RunResult r = icvconv({opt}, input(""));
        EXPECT_EQ(r.err.find("unrecognized option"), std::string::npos) << opt << ": " << r.err;
        EXPECT_EQ(r.err.find("invalid option"), std::string::npos) << opt << ": " << r.err;
    }
    // Going from the manual back to --help finds options that were documented but no longer exist.
    // Only long names are compared, because the manual does not set its short options out in the
    // columns options_in() looks for.
    for (const std::string &opt : options_in(man, false))
        EXPECT_EQ(in_help.count(opt), 1u) << opt << " of icvconv.1 is missing from --help";
}

// The values an option takes, as its refusal of a bad one lists them; each
// is accepted, and named in --help, the manual and docs/icvconv.md.
TEST(Icvconv, EveryModeThatIsAcceptedIsDocumented) {
    const std::string help = icvconv({"--help"}).out, man = manual_text(),
                      readme = read_file(ICV_SOURCE_DIR "/docs/icvconv.md");
    for (const char *opt : {"--illegal", "--restore-hex", "--non-identical"}) {
        // The accepted values are taken from the refusal of a wrong one, so this test needs no
        // list of its own, and a new value is checked for documentation as soon as the program
        // names it.
        RunResult bad = convert({std::string(opt) + "=bogus"}, input(""));
        EXPECT_EQ(bad.status, 2) << opt;
        size_t open = bad.err.find("' ("), close = bad.err.find(')', open);
        ASSERT_NE(open, std::string::npos) << bad.err;
        std::istringstream words(bad.err.substr(open + 3, close - open - 3));
        int n = 0;
        // The text between the parentheses is split at spaces, "or" is passed over and a trailing
        // comma is cut off. A list such as "illegal, non-id or both" gives three values.
        for (std::string mode; words >> mode;) {
            if (mode == "or") continue;
            if (mode.back() == ',') mode.pop_back();
            ++n;
            RunResult r = convert({std::string(opt) + "=" + mode}, input("ab"));
            EXPECT_EQ(r.status, 0) << opt << "=" << mode << ": " << r.err;
            EXPECT_NE(help.find(mode), std::string::npos) << mode << " of " << opt;
            EXPECT_NE(man.find(mode), std::string::npos) << mode << " of " << opt;
            EXPECT_NE(readme.find(mode), std::string::npos) << mode << " of " << opt;
        }
        // If the message changed its form and no values were found, the loop would pass without
        // checking anything. The minimum of three prevents that.
        EXPECT_GE(n, 3) << opt << ": " << bad.err;
    }
}

TEST(Icvconv, VersionNamesTheModuleInterfaceItLoads) {
    RunResult r = icvconv({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("icvconv ", 0), 0u) << r.out;
    // The number comes from the header this test is compiled with, so a program built against
    // another version of the interface would be noticed.
    EXPECT_NE(r.out.find("Module interface version " + std::to_string(ICV_LIB_VERSION) + ";"),
              std::string::npos)
        << r.out;
}

// ---------------------------------------------------------------------------
// Size, memory, progress

// Writes `unit` repeated to at least `size` bytes, a piece of whole units
// at a time (a write per unit costs more than the run under test), so that
// the test itself stays small; returns the number of repeats.
size_t write_repeated(const std::string &path, const std::string &unit, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // The division rounds up: a unit of 5 bytes and a size of 12 give (12 + 4) / 5 = 3 repeats, 15
    // bytes. The unit must not be empty, as its length is the divisor.
    const size_t reps = (size + unit.size() - 1) / unit.size();
    // A piece is about 1 MiB of whole units, or a single unit if that is longer. The piece built
    // below is no longer than the whole file needs, so a small file costs little.
    const size_t per_piece = std::max<size_t>(1, (size_t{1} << 20) / unit.size());
    std::string piece;
    for (size_t i = 0; i < std::min(per_piece, reps); ++i)
        piece += unit;
    for (size_t left = reps; left > 0;) {
        const size_t n = std::min(left, per_piece);
        const size_t len = n * unit.size();
        // A write that returns fewer bytes than asked for counts as a failure and ends the loop.
        // Going on would put the next unit in the wrong place.
        if (write(fd, piece.data(), len) != static_cast<ssize_t>(len)) {
            ADD_FAILURE() << "short write to " << path;
            break;
        }
        left -= n;
    }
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
    // The output goes to /dev/null, so the 256 MiB or so that this input can grow to need no disk
    // space and no buffer in the test itself.
    RunOptions opt = output_file("/dev/null");
    opt.measure_rss = true;
    // Far below the input: what a streaming converter with its fixed buffers
    // (and, when sanitized, its shadow memory) needs; with -j N, N + 2
    // pieces in flight, each with its text (at most 4 bytes a byte here).
    // The sanitizers' allocator keeps freed blocks for a while, which a
    // parallel run frees by the piece: there only -j 1 is measured.
    const long fixed_kib = (sanitized ? 20 : 8) * 1024, piece_kib = 1024;
    for (int jobs : sanitized ? std::vector<int>{1} : std::vector<int>{1, 4}) {
        RunResult r = convert(
            {"-j", std::to_string(jobs), "--piece-size", std::to_string(piece_kib * 1024), big},
            opt);
        EXPECT_EQ(r.status, 0) << r.err;
        // For -j 4 without sanitizers the bound is 8 * 1024 + (4 + 2) * 1024 * 5 = 38912 KiB,
        // against an input of 65536 KiB. The 5 is one byte of input and up to four of output for
        // each byte of a piece.
        const long bound_kib = fixed_kib + (jobs == 1 ? 0 : (jobs + 2) * piece_kib * 5);
        EXPECT_GT(r.max_rss_kib, 0);
        EXPECT_LT(r.max_rss_kib, bound_kib) << "-j " << jobs << ", input " << size / 1024 << " KiB";
    }

    // And the output is right: the peer's conversion of the unit, repeated.
    std::string out = tmp.file("big.ucs4");
    RunResult r = convert({"-o", out, big});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected_unit = peer(unit);
    int fd = open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string chunk(expected_unit.size(), '\0');
    size_t matched = 0;
    while (true) {
        size_t got = 0;
        // read() may return less than was asked for, so the chunk is filled in a loop. At the end
        // of the file a complete output leaves nothing in the chunk; a part of a unit fails the
        // size check that follows.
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
    // Each unit read was right, but an output cut off between two units would still pass the loop.
    // Comparing the count with the number written catches that.
    EXPECT_EQ(matched, reps);
}

std::string big_file(TempDir &tmp) {
    std::string f = tmp.file("big.txt");
    // The size is tied to the terminal test, which looks for "9.0 MiB" as the total. It has to
    // stay large enough for icvconv to show progress at all, or the test of silence below would
    // prove nothing.
    write_repeated(f, read_file(sample_path), 9 * 1024 * 1024);
    return f;
}

TEST(Icvconv, NoProgressLineWhenStandardErrorIsNoTerminal) {
    TempDir tmp;
    std::string f = big_file(tmp);
    // The terminal test shows that a file of this size brings up the progress line. Here standard
    // error is not a terminal, so its silence is due to that and not to the size of the input.
    RunResult r = convert({"-o", tmp.file("out"), f});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Runs icvconv with standard error on a pseudo-terminal; returns what the
// terminal received.
std::string run_on_terminal(const std::vector<std::string> &args, int *status) {
    std::vector<std::string> argv = {icvconv_path, "--module-dir", module_dir, "-f",
                                     "MS-CP949",   "-t",           "UCS-4LE"};
    // The caller's arguments come last, so a second -f and -t among them take the place of the
    // ones set here. The last runs of the test below depend on this.
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargs;
    // execv() needs an array of plain pointers ended by a null one. They point into the strings of
    // `argv`, which therefore must not change from here on. Preparing them before the fork leaves
    // the child little to do.
    for (auto &a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int master = -1;
    // Text still in the stdio buffers would be copied into the child by the fork and could be
    // printed twice, so it is written out first.
    std::fflush(nullptr);
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1); // standard output is no terminal: only standard error is
        execv(cargs[0], cargs.data());
        // This is reached only if execv() failed. _exit() ends the child without running the test
        // program's exit handlers; the caller sees status 127.
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    // The terminal is read to its end before the child is waited for. In the other order, a child
    // with much to say would block on the full terminal buffer while the parent waited for it to
    // exit.
    while (true) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, static_cast<size_t>(n));
            continue;
        }
        // A signal can interrupt the read before any data has come; that is no end of output, and
        // the read is tried again.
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
    // Opening a master is what forkpty() needs first, and it fails where the system offers no
    // pseudo-terminals. O_NOCTTY keeps the terminal from becoming the test's controlling one.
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
    // A carriage return goes to the start of the line, and the escape sequence ESC [ K erases from
    // there to its end. Ending with exactly these bytes means nothing was drawn after the line was
    // removed.
    const std::string erase = "\r\x1b[K";
    ASSERT_GE(seen.size(), erase.size());
    EXPECT_EQ(seen.substr(seen.size() - erase.size()), erase) << "the line is removed at the end";

    // Not for small files, and not when asked.
    std::string small = tmp.file("small.txt");
    write_file(small, read_file(sample_path));
    EXPECT_EQ(run_on_terminal({small}, &status), "");
    EXPECT_EQ(run_on_terminal({"--no-progress", f}, &status), "");
    EXPECT_EQ(run_on_terminal({"-s", f}, &status), "");

    // An error message starts on a clean line: illegal input, and a
    // character the target lacks, met while the line is shown.
    std::string bad = tmp.file("bad.txt"), lacking = tmp.file("lacking.txt");
    // The fault is put after 9 MiB of good text, so that the progress line is already on the
    // screen when the message has to be printed. The second file does the same with plain ASCII
    // lines and a character that MS-CP949 lacks.
    write_file(bad, read_file(f) + "\xB0\x0A");
    write_repeated(lacking, "text\n", 9 * 1024 * 1024);
    write_file(lacking, read_file(lacking) + "\xC3\xA9");
    const std::vector<std::string> runs[] = {{bad}, {"-f", "UTF-8", "-t", "MS-CP949", lacking}};
    for (const std::vector<std::string> &args : runs) {
        seen = run_on_terminal(args, &status);
        EXPECT_EQ(status, 1);
        // The file is the last argument of each run, so args.back() gives the label of the
        // message. Searching from the end finds the error itself, and the bytes directly before it
        // have to be the erase sequence; otherwise the message would run on from the progress
        // text.
        size_t at = seen.rfind("icvconv: " + args.back() + ":");
        ASSERT_NE(at, std::string::npos) << seen;
        EXPECT_EQ(seen.substr(at - erase.size(), erase.size()), erase) << args.back();
    }
}

} // namespace
