// Codeset names as users type them, and where the library finds modules
// when it is not told.  Module files here are copies of a fake module under
// the names being looked for: which file a name reaches is what is judged,
// and the handle tells it (icv_codesets).
#include "icv_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_module = ICV_TEST_FAKE_DIR "/FAKE%GOOD.so";

void add_module(const TempDir &dir, const std::string &file) {
    std::filesystem::copy_file(fake_module, dir.file(file));
}

// "FROM TO" as the opened handle names its module, or "errno N: message".
std::string opened(const char *dir, const char *to, const char *from) {
    errno = 0;
    icv_handle *h = dir != nullptr ? icv_open_in(dir, to, from, 0) : icv_open(to, from, 0);
    if (h == nullptr) return "errno " + std::to_string(errno) + ": " + icv_last_error();
    const char *f = nullptr, *t = nullptr;
    std::string said = icv_codesets(h, &f, &t) == 0 ? std::string(f) + " " + t : "no names";
    icv_close(h);
    return said;
}

std::string opened_in(const TempDir &dir, const char *to, const char *from) {
    return opened(dir.path().c_str(), to, from);
}

// Runs with ICV_MODULE_PATH as given (unset when null), restored after.
class ModulePath {
  public:
    explicit ModulePath(const char *value) {
        if (const char *old = std::getenv("ICV_MODULE_PATH")) saved_ = old;
        if (value != nullptr)
            setenv("ICV_MODULE_PATH", value, 1);
        else
            unsetenv("ICV_MODULE_PATH");
    }
    ~ModulePath() {
        if (saved_.empty())
            unsetenv("ICV_MODULE_PATH");
        else
            setenv("ICV_MODULE_PATH", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
};

extern "C" int collect_alias(const char *alias, const char *name, void *arg) {
    static_cast<std::vector<std::pair<std::string, std::string>> *>(arg)->emplace_back(alias, name);
    return 0;
}

// ---------------------------------------------------------------------------

TEST(IcvNames, AliasesAndAnyCaseReachTheModuleFile) {
    TempDir dir;
    for (const char *from : {"MS-CP949%", "WINDOWS-949%"})
        for (const char *to : {"UTF-8", "UTF-16LE", "UTF-16BE", "UCS-4LE", "UCS-4BE"})
            add_module(dir, std::string(from) + to + ".so");
    struct Case {
        const char *from, *to, *found;
    } cases[] = {
        {"MS-CP949", "UTF-8", "MS-CP949 UTF-8"},
        {"CP949", "UTF8", "WINDOWS-949 UTF-8"},
        {"cp949", "utf-8", "WINDOWS-949 UTF-8"},
        {"uhc", "Utf8", "WINDOWS-949 UTF-8"},
        {"windows-949", "UTF-16LE", "WINDOWS-949 UTF-16LE"},
        {"Windows-949", "utf-16be", "WINDOWS-949 UTF-16BE"},
        {"ms949", "UTF-8", "WINDOWS-949 UTF-8"},
        {"KS_C_5601-1987", "UTF-8", "WINDOWS-949 UTF-8"},
        {"ks_c_5601", "UCS-4LE", "WINDOWS-949 UCS-4LE"},
        {"ms-cp949", "UCS-4LE", "MS-CP949 UCS-4LE"},
        {"MS-CP949", "utf-32le", "MS-CP949 UCS-4LE"},
        {"MS-CP949", "ucs4le", "MS-CP949 UCS-4LE"},
        {"MS-CP949", "UTF-32BE", "MS-CP949 UCS-4BE"},
        {"MS-CP949", "Ucs4be", "MS-CP949 UCS-4BE"},
        {"MS-CP949", "ucs-4be", "MS-CP949 UCS-4BE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(opened_in(dir, c.to, c.from), c.found) << c.from << " -> " << c.to;

    // Through the search path as well.
    ModulePath path(dir.path().c_str());
    EXPECT_EQ(opened(nullptr, "utf8", "uhc"), "WINDOWS-949 UTF-8");
}

TEST(IcvNames, DashesAndUnderscoresAreAlikeAndMayBeLeftOut) {
    TempDir dir;
    add_module(dir, "MS-CP949%UTF-16LE.so");
    add_module(dir, "WINDOWS-949%UCS-4LE.so");
    const struct {
        const char *from, *to, *found;
    } cases[] = {
        {"MSCP949", "utf16le", "MS-CP949 UTF-16LE"},
        {"MS_CP949", "UTF_16LE", "MS-CP949 UTF-16LE"},
        {"ms-cp-949", "utf-16-le", "MS-CP949 UTF-16LE"},
        {"windows949", "ucs4le", "WINDOWS-949 UCS-4LE"},
        {"CP_949", "UTF32LE", "WINDOWS-949 UCS-4LE"},
        {"ks-c-5601-1987", "UCS_4LE", "WINDOWS-949 UCS-4LE"},
        {"KSC5601", "UCS-4LE", "WINDOWS-949 UCS-4LE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opened_in(dir, c.to, c.from), c.found) << c.from << " -> " << c.to;
}

TEST(IcvNames, OnlyWholeNamesAreAliases) {
    TempDir dir;
    add_module(dir, "MS-CP949%UTF-8.so");
    add_module(dir, "MS-CP949%UCS-4LE.so");
    for (const char *from : {"CP94", "CP949 ", "MSCP9499", "949", "UHC1", "-"})
        EXPECT_EQ(opened_in(dir, "UTF-8", from).rfind("errno " + std::to_string(ENOENT), 0), 0u)
            << from;
    for (const char *to : {"UTF", "UTF-32", "UCS4", "UCS-4", "UTF-8LE"})
        EXPECT_EQ(opened_in(dir, to, "MS-CP949").rfind("errno " + std::to_string(ENOENT), 0), 0u)
            << to;
    // What was looked for is the module's own name.
    std::string said = opened_in(dir, "NOPE", "ms-cp949");
    EXPECT_NE(said.find("MS-CP949%NOPE.so"), std::string::npos) << said;
}

TEST(IcvNames, AnyNameMatchesItsModuleFileInAnyCase) {
    TempDir dir;
    add_module(dir, "Fake%Good.so");
    EXPECT_EQ(opened_in(dir, "GOOD", "FAKE"), "Fake Good");
    EXPECT_EQ(opened_in(dir, "good", "fake"), "Fake Good");
    EXPECT_EQ(opened_in(dir, "Good", "Fake"), "Fake Good");

    // The exact spelling first; among others the first in byte order.
    add_module(dir, "fake%good.so");
    add_module(dir, "FAKE%GOOD.so");
    EXPECT_EQ(opened_in(dir, "good", "fake"), "fake good");
    EXPECT_EQ(opened_in(dir, "Good", "Fake"), "Fake Good");
    EXPECT_EQ(opened_in(dir, "gOOD", "fAKE"), "FAKE GOOD");

    // Case folds ASCII letters only: no locale's idea of case applies.
    add_module(dir, "FAKE%\xC6.so");
    EXPECT_EQ(opened_in(dir, "\xC6", "fake"), "FAKE \xC6");
    EXPECT_EQ(opened_in(dir, "\xE6", "fake").rfind("errno " + std::to_string(ENOENT), 0), 0u);
}

TEST(IcvNames, AnAliasesFileAddsNamesButChangesNoBuiltInOne) {
    TempDir dir;
    add_module(dir, "FAKE%GOOD.so");
    write_file(dir.file("aliases"), "# names a packager adds\n"
                                    "pretend FAKE   # after a name, too\n"
                                    "  FINE\tGOOD  \n"
                                    "\n"
                                    "three words here\n"
                                    "lonely\n"
                                    "bad/alias FAKE\n"
                                    "OTHER ../FAKE\n"
                                    "PRETEND GOOD\n"  // taken, ignoring case: the first stays
                                    "CP949 FAKE\n"    // a built-in alias
                                    "utf8 FAKE\n"     // the same in other case
                                    "MS-CP949 FAKE\n" // a built-in name
                                    "SAME same\n"
                                    "last GOOD"); // no newline at the end
    EXPECT_EQ(opened_in(dir, "fine", "pretend"), "FAKE GOOD");
    EXPECT_EQ(opened_in(dir, "LAST", "Pretend"), "FAKE GOOD");
    std::string said = opened_in(dir, "GOOD", "CP949");
    EXPECT_NE(said.find("WINDOWS-949%GOOD.so"), std::string::npos) << said;
    said = opened_in(dir, "GOOD", "OTHER");
    EXPECT_NE(said.find("OTHER%GOOD.so"), std::string::npos) << said;

    Aliases listed;
    ASSERT_EQ(icv_list_aliases(dir.path().c_str(), collect_alias, &listed), 0) << icv_last_error();
    Aliases expected = documented_aliases;
    expected.insert(expected.end(), {{"pretend", "FAKE"}, {"FINE", "GOOD"}, {"last", "GOOD"}});
    EXPECT_EQ(listed, expected);
}

TEST(IcvNames, TheAliasesOfEveryDirectorySearchedApply) {
    TempDir first, second;
    write_file(first.file("aliases"), "ELSEWHERE FAKE\nTWICE FAKE\n");
    add_module(second, "FAKE%GOOD.so");
    write_file(second.file("aliases"), "TWICE NOTHING\nNEAR FAKE\n");
    ModulePath path((first.path() + ":" + second.path()).c_str());
    EXPECT_EQ(opened(nullptr, "GOOD", "elsewhere"), "FAKE GOOD");
    EXPECT_EQ(opened(nullptr, "GOOD", "twice"), "FAKE GOOD");
    EXPECT_EQ(opened(nullptr, "GOOD", "near"), "FAKE GOOD");
    // A directory named alone has only its own.
    EXPECT_NE(opened_in(second, "GOOD", "ELSEWHERE"), "FAKE GOOD");

    Aliases listed;
    ASSERT_EQ(icv_list_aliases(nullptr, collect_alias, &listed), 0) << icv_last_error();
    Aliases tail(listed.begin() + static_cast<long>(documented_aliases.size()), listed.end());
    EXPECT_EQ(tail, (Aliases{{"ELSEWHERE", "FAKE"}, {"TWICE", "FAKE"}, {"NEAR", "FAKE"}}));
}

TEST(IcvNames, ListingAliasesStopsWhereTheCallbackSays) {
    int calls = 0;
    auto stop = [](const char *, const char *, void *arg) {
        return ++*static_cast<int *>(arg) == 2 ? 9 : 0;
    };
    EXPECT_EQ(icv_list_aliases(module_dir.c_str(), stop, &calls), 9);
    EXPECT_EQ(calls, 2);
    errno = 0;
    EXPECT_EQ(icv_list_aliases(module_dir.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // An empty directory name is refused as icv_open_in() refuses it; it
    // must not become the root directory's aliases file.
    Aliases none;
    errno = 0;
    EXPECT_EQ(icv_list_aliases("", collect_alias, &none), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(none.empty());
    const char *f = nullptr, *t = nullptr;
    errno = 0;
    EXPECT_EQ(icv_codesets(nullptr, &f, &t), -1);
    EXPECT_EQ(errno, EBADF);
}

// ---------------------------------------------------------------------------
// Where modules are found without being told

std::string real_dir(const std::string &dir) {
    return std::filesystem::canonical(dir).string();
}

TEST(IcvNames, TheDefaultDirectoryIsBesideTheLibrary) {
    EXPECT_EQ(std::string(icv_default_module_dir()), real_dir(ICV_TEST_LIBRARY_DIR) + "/iconv");
    // The build tree is laid out so: its module is found with no path set.
    ModulePath none(nullptr);
    EXPECT_EQ(opened(nullptr, "ucs-4le", "cp949"), "WINDOWS-949 UCS-4LE");
}

// A copy of the library, reached through a link from elsewhere, looks
// beside its own real file, with nothing in the environment.
TEST(IcvNames, ACopyOfTheLibraryLooksBesideItself) {
    TempDir root;
    namespace fs = std::filesystem;
    fs::create_directories(root.file("real/iconv"));
    fs::create_directories(root.file("other"));
    fs::copy_file(ICV_TEST_LIBRARY_FILE, root.file("real/libicvhost.so.1"));
    fs::copy_file(fake_module, root.file("real/iconv/FAKE%GOOD.so"));
    fs::create_symlink("../real/libicvhost.so.1", root.file("other/libicvhost.so.1"));
    const std::string beside = real_dir(root.path()) + "/real/iconv\n";
    struct Case {
        std::string library;
        const char *from, *to;
        std::string says;
        int status;
    } cases[] = {
        {root.file("real/libicvhost.so.1"), "fake", "good", beside + "opened FAKE GOOD\n", 0},
        {root.file("other/libicvhost.so.1"), "FAKE", "GOOD", beside + "opened FAKE GOOD\n", 0},
    };
    for (const Case &c : cases) {
        RunOptions opt;
        opt.env.emplace_back("ICV_MODULE_PATH", std::nullopt);
        RunResult r = run({ICV_TEST_LIB_PROBE, c.library, c.from, c.to}, opt);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.says) << c.library;
    }
    // Without its module beside it, the copy does not find the build tree's.
    fs::remove(root.file("real/iconv/FAKE%GOOD.so"));
    RunOptions opt;
    opt.env.emplace_back("ICV_MODULE_PATH", std::nullopt);
    RunResult r =
        run({ICV_TEST_LIB_PROBE, root.file("real/libicvhost.so.1"), "MS-CP949", "UCS-4LE"}, opt);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("no module MS-CP949%UCS-4LE.so"), std::string::npos) << r.out;
}

} // namespace
