// Unit tests of the host library against the real module and fake ones.
#include "icv_host.h"
#include "icv_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_support.h"

using namespace host_test;

// Incremented by the fake module's constructor and destructor.
extern "C" {
// C linkage and default visibility let a module loaded at run time bind to these two counters by
// their plain names. They run on for the whole process, so a test takes their values first and
// compares differences, not totals.
__attribute__((visibility("default"))) int fake_module_loads = 0;
__attribute__((visibility("default"))) int fake_module_unloads = 0;
}

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;
// Built from module_dir, so it must stay defined after it: namespace-scope objects with dynamic
// initialization are set up in the order of their definitions within a file. Module files are
// named FROM%TO.so.
const std::string real_module = module_dir + "/MS-CP949%UCS-4LE.so";

// Converts all of `in` with a fresh handle, streaming through a small output
// buffer, and flushes; nullopt on EILSEQ/EINVAL.
std::optional<std::string> convert_all(icv_handle *h, const std::string &in) {
    // Input position and count carry over from one call to the next, while the output pointer and
    // room start afresh each round. The loop relies on a buffer that holds at least one character;
    // otherwise E2BIG would come back without progress and it would not end.
    std::string out;
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    // At four bytes a UCS-4 character, nine characters take 36 bytes and leave one byte over, so
    // the buffer is not filled exactly.
    char buf[37]; // odd size: E2BIG falls in the middle of the input
    while (true) {
        char *op = buf;
        size_t ol = sizeof buf;
        size_t r = icv_convert(h, &ip, &il, &op, &ol);
        // Saved at once, because the append below may allocate and change errno. The append comes
        // before the result is examined, since a call that ends in E2BIG has still produced output
        // that belongs to the answer.
        int err = errno;
        out.append(buf, static_cast<size_t>(op - buf));
        if (r != FAIL) break;
        if (err != E2BIG) return std::nullopt;
    }
    // The flush gets the whole buffer again. Null input pointers ask the converter to write out
    // whatever it still holds, and those bytes are part of the result too.
    char *op = buf;
    size_t ol = sizeof buf;
    if (icv_convert(h, nullptr, nullptr, &op, &ol) == FAIL) return std::nullopt;
    out.append(buf, static_cast<size_t>(op - buf));
    return out;
}

// Throws std::filesystem::filesystem_error when the copy fails, which ends the calling test.
// Without the option an existing target would count as such a failure.
void copy_file(const std::string &from, const std::string &to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// RTLD_NOLOAD yields a handle only if the file is already in the process, so asking does not load
// it. A handle that is returned counts as one more reference, and dlclose() must give it back or
// the module would stay resident and upset the unload counts.
bool loaded(const std::string &path) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}

// Runs `check` in a child process that is refused what the mode bits refuse
// (as root it first becomes nobody) and returns what it said: "" for
// success, a description of the fault, or nullopt when the child could not
// give up root.
std::optional<std::string> run_unprivileged(const std::function<std::string()> &check) {
    // The pipe carries the text from the child and the exit status tells how to read it: 0 means
    // the text is complete, 1 that it could not be written whole, 2 that root could not be given
    // up.
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe failed");
    // Empties the stdio buffers before the fork, so that the child holds no copy of pending output
    // that could be written a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const uid_t nobody = 65534;
        // The order matters: once the user id is dropped, the process may no longer change its
        // groups. The last test tries to become root again, and success there means that the
        // privileges were not really lost. A process that is not root skips all of this and runs
        // the check as it is.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
                               setuid(nobody) != 0 || setuid(0) == 0))
            _exit(2);
        std::string said = check();
        // _exit() leaves without running the exit handlers or flushing the stdio buffers inherited
        // from the test program.
        ssize_t w = write(fds[1], said.data(), said.size());
        _exit(w == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    // The parent must close its own copy of the write end, or the read loop below would wait for
    // an end of file that cannot come.
    close(fds[1]);
    std::string said;
    char buf[256];
    // Reads to the end before waiting for the child. In the opposite order, a child with more text
    // than the pipe holds would block in write() while the parent blocked in waitpid().
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("child failed");
    return said;
}

// ---------------------------------------------------------------------------

TEST(IcvHost, ConvertsLikeGlibcOnTextWithoutDocumentedDifferences) {
    const std::vector<std::string> inputs = {
        "",
        "plain ASCII\n",
        read_file(ICV_TEST_DATA_DIR "/korean-cp949.txt"),
        cp949_peer_text(),
    };
    // A new handle for each input keeps conversion state from passing between them. The module and
    // glibc know the source codeset by different names, MS-CP949 and CP949. glibc's result is
    // asserted first, so that its absence is not taken for a fault of the module.
    for (const std::string &in : inputs) {
        icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
        ASSERT_NE(h, nullptr) << icv_last_error();
        auto ours = convert_all(h, in);
        auto peer = peer_convert("UCS-4LE", "CP949", in);
        ASSERT_TRUE(peer.has_value());
        ASSERT_TRUE(ours.has_value()) << icv_last_error();
        EXPECT_EQ(*ours, *peer) << "input of " << in.size() << " bytes";
        EXPECT_EQ(icv_close(h), 0);
    }
}

// Each faulty input must yield the right errno, leave the input pointer at the start of the
// sequence that failed, and still deliver the characters before it. For "ab\xB0\x0Acd" the lead
// byte B0 cannot be followed by 0A, so the result is EILSEQ with 2 bytes consumed. "\xB0\xA1\x81"
// ends in a lead byte without its second byte, so it gives EINVAL, also at 2.
TEST(IcvHost, ConversionErrorsComeBackAsTheModuleSetThem) {
    // The literals are split after \x0A because a hex escape takes in as many hex digits as
    // follow: written together, "\x0Acd" would be one escape.
    struct Case {
        std::string in;
        int err;
        size_t consumed; // where the input pointer must stop
    } cases[] = {
        {"ab\xB0\x0A"
         "cd",
         EILSEQ, 2},
        {"\xB0\xA1\x81", EINVAL, 2},
        {"\xB0\xA1\x80", EILSEQ, 2}, // 0x80 leads nothing, even at the end
        {"\xC7", EINVAL, 0},
    };
    for (const Case &c : cases) {
        icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
        ASSERT_NE(h, nullptr) << icv_last_error();
        char *ip = const_cast<char *>(c.in.data());
        size_t il = c.in.size();
        char out[256];
        char *op = out;
        size_t ol = sizeof out;
        // Cleared so that a value left by an earlier call cannot pass for the one expected here.
        errno = 0;
        EXPECT_EQ(icv_convert(h, &ip, &il, &op, &ol), FAIL);
        EXPECT_EQ(errno, c.err) << hex_bytes(c.in);
        EXPECT_EQ(static_cast<size_t>(ip - c.in.data()), c.consumed) << hex_bytes(c.in);
        // The output must equal glibc's conversion of just the consumed prefix, which shows that
        // nothing was written for the faulty bytes.
        EXPECT_EQ(std::string(out, static_cast<size_t>(op - out)),
                  *peer_convert("UCS-4LE", "CP949", c.in.substr(0, c.consumed)));
        EXPECT_NE(std::strlen(icv_last_error()), 0u);
        icv_close(h);
    }
    // E2BIG: an output buffer too small for one character.
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(h, nullptr);
    // Two input bytes make one character, which needs four bytes of output where three are
    // offered. The input count must still be 2 afterwards, as a character that could not be
    // written must not be consumed.
    std::string in = "\xB0\xA1";
    char *ip = in.data();
    size_t il = in.size();
    char out[3];
    char *op = out;
    size_t ol = sizeof out;
    EXPECT_EQ(icv_convert(h, &ip, &il, &op, &ol), FAIL);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(il, 2u);
    icv_close(h);
}

// Both ways of opening, by directory and by search path, must refuse each name with EINVAL. Joined
// unchecked, the source name "../MS-CP949" would give mods/../MS-CP949%UCS-4LE.so, which is the
// copy placed in the parent directory; the open would then succeed and the test would fail.
TEST(IcvHost, RefusesCodesetNamesThatWouldChangeThePath) {
    // A copy of the real module sits one level above the module directory,
    // so any name that escaped into the path would find it and succeed.
    TempDir tmp;
    std::string mods = tmp.file("mods");
    std::filesystem::create_directory(mods);
    copy_file(real_module, tmp.file("MS-CP949%UCS-4LE.so"));
    copy_file(real_module, mods + "/MS-CP949%UCS-4LE.so");
    std::filesystem::create_directory(mods + "/sub");
    copy_file(real_module, mods + "/sub/MS-CP949%UCS-4LE.so");

    struct Case {
        const char *to, *from;
    } cases[] = {
        {"UCS-4LE", "../MS-CP949"},
        {"UCS-4LE", "sub/MS-CP949"},
        {"UCS-4LE", "./sub/MS-CP949"},
        {"UCS-4LE", ".MS-CP949"},
        {"UCS-4LE", ""},
        {"", "MS-CP949"},
        {"UCS-4LE/../UCS-4LE", "MS-CP949"},
        {"UCS-4LE", "MS-CP949%UCS-4LE.so/.."},
        {"UCS-4LE", "MS%CP949"},
        {"UCS-4LE", "MS-CP949\n"},
        {"UCS-4LE", nullptr},
        {nullptr, "MS-CP949"},
    };
    // The directory itself works, so a refusal is the name check at work.
    icv_handle *ok = icv_open_in(mods.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(ok, nullptr) << icv_last_error();
    icv_close(ok);
    for (const Case &c : cases) {
        // The null cases need the substitute text, since a std::string must not be built from a
        // null pointer.
        std::string what =
            std::string(c.from ? c.from : "(null)") + " -> " + (c.to ? c.to : "(null)");
        errno = 0;
        icv_handle *h = icv_open_in(mods.c_str(), c.to, c.from, 0);
        EXPECT_EQ(h, nullptr) << what;
        EXPECT_EQ(errno, EINVAL) << what;
        // EINVAL is also the answer to a bad directory argument, so the message has to show that
        // the codeset name was what was refused.
        EXPECT_NE(std::string(icv_last_error()).find("codeset"), std::string::npos)
            << what << ": " << icv_last_error();
        if (h) icv_close(h);

        setenv("ICV_MODULE_PATH", mods.c_str(), 1);
        errno = 0;
        h = icv_open(c.to, c.from, 0);
        // Removed straight after the call, before any check, so that the variable does not reach
        // the next case or another test.
        unsetenv("ICV_MODULE_PATH");
        EXPECT_EQ(h, nullptr) << what;
        EXPECT_EQ(errno, EINVAL) << what;
        if (h) icv_close(h);
    }
    EXPECT_EQ(icv_check_name("MS-CP949"), 0);
    EXPECT_EQ(icv_check_name("../x"), -1);
    // A name made of acceptable characters is refused too when it is too long; 200 characters are
    // over the limit.
    EXPECT_EQ(icv_check_name(std::string(200, 'A').c_str()), -1);
}

TEST(IcvHost, EachLoadFailureHasItsOwnErrnoAndMessage) {
    TempDir tmp;
    // Files that exist but are no loadable module.
    write_file(tmp.file("FAKE%TEXT.so"), "this is not an ELF file\n");
    std::filesystem::create_directory(tmp.file("FAKE%DIR.so"));
    // The fake modules are copied in beside the two bad entries made above, so that one directory
    // serves all the cases and the same search meets each kind of failure.
    for (const auto &e : std::filesystem::directory_iterator(fake_dir))
        copy_file(e.path().string(), tmp.file(e.path().filename().string()));

    struct Case {
        const char *to;
        int err;
        const char *says; // a word the message must hold
    } cases[] = {
        {"ABSENT", ENOENT, "FAKE%ABSENT.so"},
        {"TEXT", ELIBACC, "cannot load"},
        {"DIR", ELIBACC, "not a regular file"},
        {"VERSION2", ELIBBAD, "version 2"},
        {"VERSION0", ELIBBAD, "version 0"},
        {"NOVERSION", ELIBBAD, "_lib_version"},
        {"NO_ICV_OPEN", ENOSYS, "_icv_open"},
        {"NO_ICV_OPEN_ATTR", ENOSYS, "_icv_open_attr"},
        {"NO_ICV_ICONV", ENOSYS, "_icv_iconv"},
        {"NO_ICV_ICONVCTL", ENOSYS, "_icv_iconvctl"},
        {"NO_ICV_ICONVSTR", ENOSYS, "_icv_iconvstr"},
        {"NO_ICV_CLOSE", ENOSYS, "_icv_close"},
    };
    for (const Case &c : cases) {
        errno = 0;
        icv_handle *h = icv_open_in(tmp.path().c_str(), c.to, "FAKE", 0);
        EXPECT_EQ(h, nullptr) << c.to;
        EXPECT_EQ(errno, c.err) << c.to << ": " << icv_last_error();
        // Copied because the checks below search this text by position, and a later library call
        // may replace the message.
        std::string msg = icv_last_error();
        EXPECT_NE(msg.find(c.says), std::string::npos) << c.to << ": " << msg;
        // Finding the name is not enough here, as some entry points begin with the whole name of
        // another: "_icv_open" is also found in "_icv_open_attr", and "_icv_iconv" in
        // "_icv_iconvctl". The character after the match must therefore be a space or the end of
        // the message.
        if (c.err == ENOSYS) {
            // The entry point named is exactly the missing one.
            std::string name = c.says;
            size_t at = msg.find(name);
            ASSERT_NE(at, std::string::npos);
            char next = at + name.size() < msg.size() ? msg[at + name.size()] : '\0';
            EXPECT_TRUE(next == '\0' || next == ' ') << msg;
        }
        if (h) icv_close(h);
    }
    // The good one beside them loads.
    icv_handle *h = icv_open_in(tmp.path().c_str(), "GOOD", "FAKE", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    icv_close(h);

    // A set drops duplicates, so five entries for five error numbers mean that no two share a
    // text.
    std::set<std::string> texts;
    for (int e : {EINVAL, ENOENT, ELIBACC, ELIBBAD, ENOSYS})
        texts.insert(icv_strerror(e));
    EXPECT_EQ(texts.size(), 5u);
}

// The module loads properly here and its own open function then refuses the flag word 0x40000000
// with EPERM. The host library has to unload the module again on that path and still hand back the
// module's errno, not one from its cleanup.
TEST(IcvHost, AFailedOpenInTheModuleKeepsItsErrno) {
    errno = 0;
    icv_handle *h = icv_open_in(fake_dir.c_str(), "GOOD", "FAKE", 0x40000000);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(std::string(icv_last_error()).find("could not open"), std::string::npos);
    std::string good = fake_dir + "/FAKE%GOOD.so";
    EXPECT_FALSE(loaded(good)) << "a failed open must not keep the module loaded";
}

TEST(IcvHost, ManyHandlesShareOneLoadUntilTheLastCloses) {
    std::string good = fake_dir + "/FAKE%GOOD.so";
    // The module must be absent at the start. If an earlier test had left it loaded, the opens
    // below would not run its constructor and the load count would not rise.
    ASSERT_FALSE(loaded(good));
    int loads = fake_module_loads, unloads = fake_module_unloads;
    // Several spellings of one directory name the same file.
    const std::string dirs[] = {fake_dir, fake_dir + "/", fake_dir + "/./", fake_dir + "//"};
    std::vector<icv_handle *> handles;
    for (int i = 0; i < 64; ++i) {
        // The loop index serves as the flag word, giving each handle a value of its own. The last
        // one opened holds 63, which is read back further down to show that the handles share the
        // module but not their state.
        icv_handle *h = icv_open_in(dirs[i % 4].c_str(), "GOOD", "FAKE", i);
        ASSERT_NE(h, nullptr) << icv_last_error();
        handles.push_back(h);
    }
    EXPECT_EQ(fake_module_loads - loads, 1);
    // Closing all but one keeps the module, and the last handle still works.
    icv_handle *last = handles.back();
    handles.pop_back();
    for (icv_handle *h : handles)
        EXPECT_EQ(icv_close(h), 0);
    EXPECT_TRUE(loaded(good));
    EXPECT_EQ(fake_module_unloads - unloads, 0);
    int flags = -1;
    EXPECT_EQ(icv_ctl(last, ICV_CTL_GET_FLAGS, &flags), 0);
    EXPECT_EQ(flags, 63);
    // The fake module copies its input unchanged, so the output must equal the input.
    EXPECT_EQ(convert_all(last, "still here"), "still here");
    EXPECT_EQ(icv_close(last), 0);
    EXPECT_FALSE(loaded(good));
    EXPECT_EQ(fake_module_unloads - unloads, 1);
    // A new handle loads it again.
    icv_handle *again = icv_open_in(fake_dir.c_str(), "GOOD", "FAKE", 0);
    ASSERT_NE(again, nullptr);
    // The second load since the test began. The count would still be 1 if the module had stayed in
    // memory after the last close.
    EXPECT_EQ(fake_module_loads - loads, 2);
    icv_close(again);
}

// Eight threads make 100 rounds each and close their handles in every round, so the number of
// users of a module can fall to zero and rise again while other threads are opening it. The texts
// are prepared beforehand and only read by the threads; the failure count is atomic because they
// all may raise it.
TEST(IcvHost, ConcurrentOpenConvertCloseFromManyThreads) {
    const std::string text = read_file(ICV_TEST_DATA_DIR "/korean-cp949.txt");
    const std::string expected = *peer_convert("UCS-4LE", "CP949", text);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Half the threads also churn a second module, so that loads
                // and unloads interleave with conversions.
                icv_handle *fake =
                    t % 2 ? icv_open_in(fake_dir.c_str(), "GOOD", "FAKE", 0) : nullptr;
                icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
                if (h == nullptr || (t % 2 && fake == nullptr)) {
                    ++failures;
                } else if (convert_all(h, text) != expected) {
                    ++failures;
                }
                if (h) icv_close(h);
                if (fake) icv_close(fake);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// Directory a holds a module of the wrong version under the name FAKE%PAIR.so and b a good one
// under the same name, so the result tells which file was used. With a first the open fails with
// ELIBBAD although b could have served; with b first it succeeds.
TEST(IcvHost, ModulePathIsSearchedInOrderThenTheDefault) {
    TempDir a, b;
    // The same pair in two directories: a faulty one and a good one.
    copy_file(fake_dir + "/FAKE%VERSION2.so", a.file("FAKE%PAIR.so"));
    copy_file(fake_dir + "/FAKE%GOOD.so", b.file("FAKE%PAIR.so"));
    struct Case {
        std::string path;
        int err; // 0: opens
    } cases[] = {
        {a.path() + ":" + b.path(), ELIBBAD}, // the first found is used, not skipped
        {b.path() + ":" + a.path(), 0},
        {"/nonexistent:" + b.path(), 0}, // missing directories are passed over
        {"::" + b.path() + ":", 0},      // empty entries are ignored
        {"/nonexistent", ENOENT},
    };
    for (const Case &c : cases) {
        setenv("ICV_MODULE_PATH", c.path.c_str(), 1);
        errno = 0;
        icv_handle *h = icv_open("PAIR", "FAKE", 0);
        // Kept before unsetenv() and the checks, any of which may change errno.
        int err = errno;
        unsetenv("ICV_MODULE_PATH");
        if (c.err == 0) {
            EXPECT_NE(h, nullptr) << c.path << ": " << icv_last_error();
        } else {
            EXPECT_EQ(h, nullptr) << c.path;
            EXPECT_EQ(err, c.err) << c.path << ": " << icv_last_error();
        }
        if (h) icv_close(h);
    }
    // The message for a module found nowhere names every directory tried,
    // the default last.
    setenv("ICV_MODULE_PATH", a.path().c_str(), 1);
    EXPECT_EQ(icv_open("NOPE", "FAKE", 0), nullptr);
    unsetenv("ICV_MODULE_PATH");
    std::string msg = icv_last_error();
    EXPECT_NE(msg.find(a.path()), std::string::npos) << msg;
    EXPECT_NE(msg.find(icv_default_module_dir()), std::string::npos) << msg;
}

// Each starting word must read back unchanged. The discard request then adds two bits and leaves
// the others: from 0 the word becomes ICV_DISCARD_ILLEGAL | ICV_DISCARD_NON_ID, and from
// ICV_TRANSLITERATE it becomes those two with ICV_TRANSLITERATE still set.
TEST(IcvHost, CtlReadsAndChangesTheBehaviourWord) {
    const int words[] = {0, ICV_DISCARD_ILLEGAL, ICV_TRANSLITERATE,
                         ICV_RESTORE_HEX_ILLEGAL | ICV_RESTORE_HEX_NON_ID};
    for (int w : words) {
        icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", w);
        ASSERT_NE(h, nullptr) << icv_last_error();
        // None of the words is -1, so a call that reported success without storing anything would
        // be noticed.
        int got = -1;
        EXPECT_EQ(icv_ctl(h, ICV_CTL_GET_FLAGS, &got), 0);
        EXPECT_EQ(got, w);
        int discard = 1;
        EXPECT_EQ(icv_ctl(h, ICV_CTL_SET_DISCARD, &discard), 0);
        EXPECT_EQ(discard, 1) << "a set request reports nothing back";
        EXPECT_EQ(icv_ctl(h, ICV_CTL_GET_FLAGS, &got), 0);
        EXPECT_EQ(got, w | ICV_DISCARD_ILLEGAL | ICV_DISCARD_NON_ID);
        // Now illegal input is dropped rather than stopping the conversion;
        // the newline after the stray lead byte is kept.
        EXPECT_EQ(convert_all(h, "a\xB0\x0A"
                                 "b"),
                  ucs4le({'a', '\n', 'b'}))
            << w;
        icv_close(h);
    }
}

// The same handle serves all the calls, failed ones included, so this also shows that one string
// conversion leaves nothing behind that affects the next.
TEST(IcvHost, StringConversionMatchesStreaming) {
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(h, nullptr);
    for (const std::string &in :
         {read_file(ICV_TEST_DATA_DIR "/korean-cp949.txt"), cp949_peer_text()}) {
        // A byte of CP949 gives at most one character of four bytes, so four times the input size
        // is enough room, with 8 bytes to spare.
        std::string out(in.size() * 4 + 8, '\0');
        size_t il = in.size(), ol = out.size();
        // Nothing in this pair is non-identical: success is 0.
        ASSERT_EQ(icv_convert_string(h, in.data(), &il, out.data(), &ol, 0), 0u)
            << icv_last_error();
        EXPECT_EQ(il, 0u);
        // The count holds the room left over, so subtracting it leaves the bytes written.
        out.resize(out.size() - ol);
        EXPECT_EQ(out, *peer_convert("UCS-4LE", "CP949", in));
    }
    // With SKIP_NUL, "A\0B" reads as "AB"; an illegal pair stops with EILSEQ
    // and the count of bytes left points at it.
    struct Case {
        std::string in;
        int flags;
        size_t ret; // what the call returns
        std::string out;
        size_t left;
    } cases[] = {
        {std::string("A\0B", 3), ICV_SKIP_NUL, 0, ucs4le({'A', 'B'}), 0},
        {"ab\xB0\x0A"
         "cd",
         0, FAIL, ucs4le({'a', 'b'}), 4},
        {"ab\xB0\x0A"
         "cd",
         ICV_REPLACE_ILLEGAL, 0, ucs4le({'a', 'b', '?', '\n', 'c', 'd'}), 0},
    };
    for (const Case &c : cases) {
        char out[64];
        size_t il = c.in.size(), ol = sizeof out;
        size_t r = icv_convert_string(h, c.in.data(), &il, out, &ol, c.flags);
        EXPECT_EQ(r, c.ret) << hex_bytes(c.in);
        if (c.ret == FAIL) {
            EXPECT_EQ(errno, EILSEQ);
        }
        EXPECT_EQ(std::string(out, sizeof out - ol), c.out) << hex_bytes(c.in);
        EXPECT_EQ(il, c.left) << hex_bytes(c.in);
    }
    icv_close(h);
}

// A null handle gives EBADF, while a null result pointer or an unusable directory gives EINVAL.
// The failure value follows the return type: FAIL from the two converting calls, -1 from icv_ctl()
// and icv_close(), and a null pointer from icv_open_in().
TEST(IcvHost, NullHandlesAreRefused) {
    char *p = nullptr;
    size_t n = 0;
    int flags = 0;
    errno = 0;
    EXPECT_EQ(icv_convert(nullptr, &p, &n, &p, &n), FAIL);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icv_ctl(nullptr, ICV_CTL_GET_FLAGS, &flags), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icv_convert_string(nullptr, "", &n, p, &n, 0), FAIL);
    EXPECT_EQ(errno, EBADF);
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(h, nullptr);
    errno = 0;
    EXPECT_EQ(icv_ctl(h, ICV_CTL_GET_FLAGS, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    icv_close(h);
    errno = 0;
    EXPECT_EQ(icv_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icv_open_in(nullptr, "UCS-4LE", "MS-CP949", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(icv_open_in("", "UCS-4LE", "MS-CP949", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// What the listing callback gathers. The two vectors grow together, so entry i of one belongs to
// entry i of the other. A negative stop_after lets the listing run to its end.
struct Listed {
    std::vector<std::string> pairs;
    std::vector<std::string> paths;
    int stop_after = -1;
};

// Returning 0 asks for the next module; another value ends the listing and becomes the result of
// icv_list(). The value 7 marks the stop that was asked for and -2 a path that does not exist, so
// a test can tell them apart from the library's own -1.
extern "C" int collect(const char *from, const char *to, const char *path, void *arg) {
    auto *l = static_cast<Listed *>(arg);
    struct stat st;
    if (stat(path, &st) != 0) return -2; // the path handed out must be the file
    l->pairs.push_back(std::string(from) + ">" + to);
    l->paths.push_back(path);
    if (l->stop_after >= 0 && static_cast<int>(l->pairs.size()) == l->stop_after) return 7;
    return 0;
}

TEST(IcvHost, ListShowsModuleFilesWithUsableNamesSorted) {
    TempDir a, b;
    // Only three of these names qualify. The others lack the separator, have the wrong ending,
    // begin with a dot, hold two separators or leave one side empty. The files have no content, so
    // the listing has to go by names and file type without loading anything; D%E.so, a directory,
    // is left out for its type.
    for (const char *name : {"Z%Y.so", "A%B.so", "A%A.so", "noseparator.so", "x%y.txt", ".H%X.so",
                             "P%Q%R.so", "%B.so", "A%.so"})
        write_file(a.file(name), "");
    std::filesystem::create_directory(a.file("D%E.so"));
    write_file(b.file("A%B.so"), "");
    write_file(b.file("M%N.so"), "");

    Listed l;
    ASSERT_EQ(icv_list(a.path().c_str(), collect, &l), 0) << icv_last_error();
    EXPECT_EQ(l.pairs, (std::vector<std::string>{"A>A", "A>B", "Z>Y"}));

    // Searching: each pair once, the first directory's first.
    setenv("ICV_MODULE_PATH", (a.path() + ":/nonexistent:" + b.path()).c_str(), 1);
    Listed all;
    int r = icv_list(nullptr, collect, &all);
    // Unset before the assertions, since a failed ASSERT leaves the function at once and the
    // variable would stay set for later tests.
    unsetenv("ICV_MODULE_PATH");
    ASSERT_EQ(r, 0) << icv_last_error();
    // The default directory may add pairs of its own after these.
    ASSERT_GE(all.pairs.size(), 4u);
    const std::vector<std::string> first(all.pairs.begin(), all.pairs.begin() + 4);
    const std::vector<std::string> where(all.paths.begin(), all.paths.begin() + 4);
    // The order is sorted within a directory, not across them: M>N comes after Z>Y because it was
    // found in b. A>B exists in both directories and must carry the path in a.
    EXPECT_EQ(first, (std::vector<std::string>{"A>A", "A>B", "Z>Y", "M>N"}));
    EXPECT_EQ(where, (std::vector<std::string>{a.file("A%A.so"), a.file("A%B.so"), a.file("Z%Y.so"),
                                               b.file("M%N.so")}));
    EXPECT_EQ(std::count(all.pairs.begin(), all.pairs.end(), "A>B"), 1);

    // The callback returns 0 for the first pair and 7 for the second, so the third is not
    // delivered and 7 comes back unchanged.
    Listed stop;
    stop.stop_after = 2;
    EXPECT_EQ(icv_list(a.path().c_str(), collect, &stop), 7);
    EXPECT_EQ(stop.pairs.size(), 2u);

    Listed none;
    errno = 0;
    EXPECT_EQ(icv_list((a.path() + "/missing").c_str(), collect, &none), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(none.pairs.empty());
    // An empty directory name is refused as icv_open_in() refuses it.
    errno = 0;
    EXPECT_EQ(icv_list("", collect, &none), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(none.pairs.empty());
}

// The host library must compare the pointers and counts a module hands back with those it was
// given, and answer EPROTO when they cannot be true. Streaming and string conversion are separate
// entry points, so each fake bends one of them and must still pass through the other.
TEST(IcvHost, AModuleReportingProgressItDidNotMakeIsRefused) {
    // Each fake copies honestly, then bends one part of its report; the good
    // one shows that an honest report passes.  A refused call hands back
    // every pointer and count as it was passed.
    struct Case {
        const char *to;
        bool streaming_honest, string_honest;
    } cases[] = {
        {"GOOD", true, true},
        {"OUT_PAST_ROOM", false, true},
        {"OUT_COUNT_GROWS", false, true},
        {"IN_PAST_END", false, true},
        {"IN_BACKWARDS", false, true},
        {"STR_OUT_GROWS", true, false},
        {"STR_IN_GROWS", true, false},
    };
    const std::string text = "abcdefghij";
    for (const Case &c : cases) {
        icv_handle *h = icv_open_in(fake_dir.c_str(), c.to, "FAKE", 0);
        ASSERT_NE(h, nullptr) << c.to << ": " << icv_last_error();
        // With room for 6 bytes the honest fake copies 6 of the 10, leaves 4 and returns FAIL;
        // with 16 it copies all 10 and returns 0. The dishonest reports must be caught in both
        // situations.
        for (size_t room : {size_t{6}, size_t{16}}) { // short of the input, and enough
            std::string what = std::string(c.to) + ", room " + std::to_string(room);
            const size_t copied = std::min(room, text.size());
            const size_t want = copied < text.size() ? FAIL : 0;
            std::string in = text;
            char out[16];
            char *ip = in.data(), *op = out;
            size_t il = in.size(), ol = room;
            errno = 0;
            size_t r = icv_convert(h, &ip, &il, &op, &ol);
            int err = errno;
            if (c.streaming_honest) {
                EXPECT_EQ(r, want) << what;
                EXPECT_EQ(std::string(out, static_cast<size_t>(op - out)), text.substr(0, copied));
                EXPECT_EQ(il, text.size() - copied) << what;
            } else {
                EXPECT_EQ(r, FAIL) << what;
                EXPECT_EQ(err, EPROTO) << what;
                // Pointers and counts are checked together, since a caller that went on with just
                // one of them altered would read or write in the wrong place.
                EXPECT_TRUE(ip == in.data() && il == in.size() && op == out && ol == room) << what;
                EXPECT_NE(std::string(icv_last_error()).find(c.to), std::string::npos) << what;
            }
            // Both counts are set again because the streaming call may have changed them. The
            // string call takes the start of the input itself, so the moved pointer does not
            // matter.
            il = in.size();
            ol = room;
            errno = 0;
            r = icv_convert_string(h, in.data(), &il, out, &ol, 0);
            err = errno;
            if (c.string_honest) {
                EXPECT_EQ(r, want) << what;
                EXPECT_EQ(il, text.size() - copied) << what;
                EXPECT_EQ(ol, room - copied) << what;
            } else {
                EXPECT_EQ(r, FAIL) << what;
                EXPECT_EQ(err, EPROTO) << what;
                EXPECT_TRUE(il == in.size() && ol == room) << what;
            }
        }
        icv_close(h);
    }
}

// A null buffer is accepted when its count is zero and refused with EFAULT otherwise, as is a
// missing count. This holds for the host library and, further down, for the module called
// directly.
TEST(IcvHost, ANullBufferWithAByteCountIsAnError) {
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    char text[] = "AB";
    char out[16];
    // The rows below point at these shared variables, so a call that changed one would alter the
    // later rows. The refused calls must leave them alone, and the row that succeeds comes last.
    size_t zero = 0, five = 5, room = sizeof out;
    struct Case {
        const char *what;
        const char *in;
        size_t *inlen;
        char *out;
        size_t *outlen;
        int err; // 0: succeeds
    } cases[] = {
        {"null input, length 5", nullptr, &five, out, &room, EFAULT},
        {"null output, room 5", text, &five, nullptr, &five, EFAULT},
        {"no input count", text, nullptr, out, &room, EFAULT},
        {"no output count", text, &five, out, nullptr, EFAULT},
        {"null input, length 0", nullptr, &zero, out, &room, 0},
    };
    for (const Case &c : cases) {
        // A missing count is recorded as 0 here and compared as 0 afterwards, so the rows without
        // one need no separate check.
        size_t in_before = c.inlen ? *c.inlen : 0, out_before = c.outlen ? *c.outlen : 0;
        errno = 0;
        size_t r = icv_convert_string(h, c.in, c.inlen, c.out, c.outlen, 0);
        // Folds the return value and errno into one number: 0 for a call that succeeded, whatever
        // errno holds, else the error it set.
        EXPECT_EQ(r == FAIL ? errno : 0, c.err) << c.what;
        if (c.err != 0) {
            EXPECT_EQ(c.inlen ? *c.inlen : 0, in_before) << c.what;
            EXPECT_EQ(c.outlen ? *c.outlen : 0, out_before) << c.what;
        }
    }
    // Streaming: a buffer without its count.
    char *ip = text, *op = out;
    size_t ol = sizeof out;
    errno = 0;
    EXPECT_EQ(icv_convert(h, &ip, nullptr, &op, &ol), FAIL);
    EXPECT_EQ(errno, EFAULT);
    size_t il = 2;
    errno = 0;
    EXPECT_EQ(icv_convert(h, &ip, &il, &op, nullptr), FAIL);
    EXPECT_EQ(errno, EFAULT);
    icv_close(h);

    // The module's own string entry point refuses a null input with a
    // length, rather than reporting success having converted nothing.
    void *dl = dlopen(real_module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    // The type is taken from the declaration in the module's header, so the call keeps to the real
    // signature. decltype does not evaluate its operand, so the test program needs no definition
    // of the function to link against.
    auto iconvstr = reinterpret_cast<decltype(&_icv_iconvstr)>(dlsym(dl, "_icv_iconvstr"));
    ASSERT_NE(iconvstr, nullptr);
    size_t len = 5, outlen = sizeof out;
    errno = 0;
    EXPECT_EQ(iconvstr(nullptr, &len, out, &outlen, 0), FAIL);
    EXPECT_EQ(errno, EFAULT);
    len = 2;
    errno = 0;
    EXPECT_EQ(iconvstr(text, &len, nullptr, &outlen, 0), FAIL);
    EXPECT_EQ(errno, EFAULT);
    len = 0;
    EXPECT_EQ(iconvstr(nullptr, &len, out, &outlen, 0), 0u);
    dlclose(dl);
}

// A directory that refuses access must not end the search, but the refusal must be remembered: if
// no later directory has the module, the error is EACCES, not ENOENT. The fourth path checks that
// a missing directory after the closed one does not replace that error.
TEST(IcvHost, ADirectoryThatCannotBeSearchedIsPassedOver) {
    // Both directories hold the pair; the first may not be searched, so only
    // the second can provide it.
    TempDir base;
    // The unprivileged child has to pass through the base directory to reach either subdirectory.
    // The open directory and its module get explicit modes below, so that the outcome does not
    // depend on the umask.
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    const std::string closed = base.file("closed"), open = base.file("open");
    for (const std::string &d : {closed, open}) {
        std::filesystem::create_directory(d);
        copy_file(fake_dir + "/FAKE%GOOD.so", d + "/FAKE%PAIR.so");
    }
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod((open + "/FAKE%PAIR.so").c_str(), 0644), 0);
    // Done after the module was copied in, as creating a file there needs the access that this
    // takes away.
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    struct Case {
        std::string path;
        int err;           // 0: opens
        std::string names; // the directory the message must name
    } cases[] = {
        {closed + ":" + open, 0, ""},
        {closed + ":/nonexistent:" + open, 0, ""},
        {closed, EACCES, closed},
        {"/nonexistent:" + closed + ":/nonexistent", EACCES, closed},
    };
    // The checks run in a child process, where a failed EXPECT would not be seen by the parent's
    // test run, so faults are gathered as text and sent back. The environment changes stay in the
    // child as well.
    auto said = run_unprivileged([&] {
        std::string faults;
        for (const Case &c : cases) {
            setenv("ICV_MODULE_PATH", c.path.c_str(), 1);
            errno = 0;
            icv_handle *h = icv_open("PAIR", "FAKE", 0);
            int err = h ? 0 : errno;
            std::string msg = icv_last_error();
            if (h) icv_close(h);
            if (err != c.err || msg.find(c.names) == std::string::npos)
                faults += c.path + ": errno " + std::to_string(err) + ", " + msg + "\n";
        }
        // Listing passes over it too.
        setenv("ICV_MODULE_PATH", (closed + ":" + open).c_str(), 1);
        Listed l;
        if (icv_list(nullptr, collect, &l) != 0 ||
            std::count(l.pairs.begin(), l.pairs.end(), "FAKE>PAIR") != 1)
            faults += std::string("listing: ") + icv_last_error() + "\n";
        return faults;
    });
    // Placed before the skip and the check, so that the mode is restored whichever way the test
    // ends.
    chmod(closed.c_str(), 0755); // so that the directory can be removed
    // Mode bits do not hold root back, so without giving up root the cases would prove nothing.
    if (!said) GTEST_SKIP() << "could not become an unprivileged user to be refused a directory";
    EXPECT_EQ(*said, "");
}

} // namespace
