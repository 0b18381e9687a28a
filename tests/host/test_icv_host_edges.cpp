// The host library at the edges a hostile environment or a careless caller
// finds: module files cut short, search path entries that cannot be
// followed, room promised at no address.
#include "icv_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <link.h>
#include <unistd.h>

#include "host_test_support.h"

using namespace host_test;

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;

// Where the last loadable segment of the ELF image `elf` ends in the file.
size_t end_of_segments(const std::string &elf) {
    ElfW(Ehdr) eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    size_t end = 0;
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, elf.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type == PT_LOAD) end = std::max<size_t>(end, ph.p_offset + ph.p_filesz);
    }
    return end;
}

// A file cut short (a copy that failed half way, a full disk) used to be
// mapped as it was, and the loader died of SIGBUS on the first page past
// the end.  It is refused, and a search goes on to a later directory.
TEST(IcvHostEdges, AModuleFileCutShortIsRefusedAndTheSearchGoesOn) {
    const std::string whole = read_file(module_dir + "/MS-CP949%UTF-8.so");
    const size_t segments = end_of_segments(whole);
    ASSERT_GT(segments, 2000u);
    ASSERT_LE(segments, whole.size());
    std::vector<size_t> cuts = {1000, segments - 1, segments, whole.size() - 1};
    for (size_t at = 1000; at < whole.size(); at += whole.size() / 23)
        cuts.push_back(at);
    for (size_t at : cuts) {
        TempDir d;
        write_file(d.file("MS-CP949%UTF-8.so"), whole.substr(0, at));
        errno = 0;
        icv_handle *h = icv_open_in(d.path().c_str(), "UTF-8", "MS-CP949", 0);
        const int err = errno;
        const std::string msg = icv_last_error();
        if (at < segments) {
            EXPECT_EQ(h, nullptr) << "cut at " << at;
            EXPECT_EQ(err, ELIBACC) << "cut at " << at << ": " << msg;
            EXPECT_NE(msg.find("cut short"), std::string::npos) << msg;
        } else if (h == nullptr) {
            // What only the loader reads (section headers) is gone: its
            // own reason is as good.
            EXPECT_EQ(err, ELIBACC) << "cut at " << at << ": " << msg;
        }
        if (h != nullptr) icv_close(h);
    }
    // Searching, the cut-short copy first: the next directory provides it.
    TempDir first;
    write_file(first.file("FAKE%PAIR.so"), read_file(fake_dir + "/FAKE%GOOD.so").substr(0, 1500));
    TempDir second;
    write_file(second.file("FAKE%PAIR.so"), read_file(fake_dir + "/FAKE%GOOD.so"));
    setenv("ICV_MODULE_PATH", (first.path() + ":" + second.path()).c_str(), 1);
    icv_handle *h = icv_open("PAIR", "FAKE", 0);
    EXPECT_NE(h, nullptr) << icv_last_error();
    if (h != nullptr) icv_close(h);
    // Nothing later: the cut-short file is what is reported.
    setenv("ICV_MODULE_PATH", first.path().c_str(), 1);
    errno = 0;
    EXPECT_EQ(icv_open("PAIR", "FAKE", 0), nullptr);
    EXPECT_EQ(errno, ELIBACC);
    EXPECT_NE(std::string(icv_last_error()).find("cut short"), std::string::npos)
        << icv_last_error();
    unsetenv("ICV_MODULE_PATH");
}

// An entry of ICV_MODULE_PATH that cannot be followed hides nothing that a
// later one holds, and is reported only when no later one has the module.
TEST(IcvHostEdges, SearchPathEntriesThatCannotBeFollowedArePassedOver) {
    TempDir tmp, good;
    write_file(good.file("FAKE%PAIR.so"), read_file(fake_dir + "/FAKE%GOOD.so"));
    write_file(tmp.file("plain"), "not a directory");
    std::filesystem::create_directory_symlink(tmp.file("loop"), tmp.file("loop"));
    struct Case {
        std::string entry;
        int err; // alone in the path
    } cases[] = {
        {"/" + std::string(5000, 'x'), ENAMETOOLONG},
        {tmp.file("plain") + "/sub", ENOENT}, // ENOTDIR: nothing can be there
        {tmp.file("loop"), ELOOP},
    };
    for (const Case &c : cases) {
        setenv("ICV_MODULE_PATH", (c.entry + ":" + good.path()).c_str(), 1);
        icv_handle *h = icv_open("PAIR", "FAKE", 0);
        EXPECT_NE(h, nullptr) << c.err << ": " << icv_last_error();
        if (h != nullptr) icv_close(h);
        setenv("ICV_MODULE_PATH", c.entry.c_str(), 1);
        errno = 0;
        EXPECT_EQ(icv_open("PAIR", "FAKE", 0), nullptr);
        EXPECT_EQ(errno, c.err) << icv_last_error();
    }
    unsetenv("ICV_MODULE_PATH");
}

// A caller that retries on E2BIG would go round for ever with room at a
// null address; that is EFAULT.  The flush form may still name none.
TEST(IcvHostEdges, RoomAtANullAddressIsEFAULT) {
    icv_handle *h = icv_open_in(module_dir.c_str(), "UTF-8", "MS-CP949", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    char text[] = "ab";
    struct Case {
        const char *what;
        bool input;
        size_t room;
        int err; // 0: succeeds
    } cases[] = {
        {"input, null output with room", true, 10, EFAULT},
        {"input, null output without room", true, 0, E2BIG},
        {"flush, null output with room", false, 10, 0},
    };
    for (const Case &c : cases) {
        char *ip = text, *op = nullptr;
        size_t il = 2, ol = c.room;
        errno = 0;
        size_t r = c.input ? icv_convert(h, &ip, &il, &op, &ol)
                           : icv_convert(h, nullptr, nullptr, &op, &ol);
        EXPECT_EQ(r == static_cast<size_t>(-1) ? errno : 0, c.err) << c.what;
        EXPECT_EQ(ip, text) << c.what;
        EXPECT_EQ(il, 2u) << c.what;
    }
    icv_close(h);
}

} // namespace
