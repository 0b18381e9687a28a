// icv_non_identical_count and icv_find_non_identical: a caller that must not
// lose a character the target lacks learns that a call met one, and where.
#include "icv_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "../support/fail.h"

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;

struct converted {
    size_t ret, taken;
    int err;
    std::string out;
};

converted convert(icv_handle *h, const std::string &in, size_t room) {
    std::string out(room, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = room;
    const size_t r = icv_convert(h, &ip, &il, &op, &ol);
    const int err = r == FAIL ? errno : 0;
    out.resize(room - ol);
    return {r, in.size() - il, err, out};
}

TEST(IcvNonIdentical, FindsTheFirstAndWhatCameBeforeIt) {
    const struct {
        const char *name;
        int flags;
        std::string in;
        size_t at, len;
        std::string before; // the call's output for the input before it
        const char *from = "UTF-8";
    } cases[] = {
        {"e acute", 0,
         "ab\xC3\xA9"
         "c\xE2\x82\xAC",
         2, 2, "ab"},
        {"emoji first", 0, "\xF0\x9F\x98\x80\xEA\xB0\x80", 0, 4, ""},
        {"after Hangul", ICV_HEX_NON_ID, "\xEA\xB0\x80\xC2\xAE", 3, 2, "\xB0\xA1"},
        {"dropped, still found", ICV_DISCARD_NON_ID, "x\xC3\xA9", 1, 2, "x"},
        // Characters held as a possible hex form are written before it.
        {"after a held form", ICV_RESTORE_HEX_NON_ID, "NI-\xC3\xA9", 3, 2, "NI-"},
        {"after a restored form", ICV_RESTORE_HEX_NON_ID, "NI--41\xC3\xA9", 6, 2, "A"},
        // The call takes C8 as illegal for the EE it sees after it, which
        // is not among the bytes it took.
        {"before a sequence the call ended by looking past it", ICV_REPLACE_ILLEGAL,
         "x\xC9\x94y\xC8\xEE", 1, 2, "x"},
        {"the same, in hex", ICV_HEX_ILLEGAL, "x\xC9\x94y\xC8\xEE", 1, 2, "x"},
        // The mark chose big-endian, which the input after it is read in:
        // 00 D8 is U+00D8 there, not the start of a surrogate pair.
        {"after a mark", 0, std::string("\xFE\xFF\x00\x41\x03\xFE\x00\xD8\x00\x41", 10), 4, 2, "A",
         "UTF-16"},
        {"after a mark, held", ICV_RESTORE_HEX_NON_ID,
         std::string("\xFE\xFF\x00N\x00I\x00-\x03\xFE\x00\xD8", 12), 8, 2, "NI-", "UTF-16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        icv_handle *h = icv_open_in(module_dir.c_str(), "MS-CP949", c.from, c.flags);
        ASSERT_NE(h, nullptr) << icv_last_error();
        const converted r = convert(h, c.in, 256);
        EXPECT_GT(r.ret, 0u);
        if (r.ret != FAIL) {
            EXPECT_EQ(icv_non_identical_count(h), r.ret);
        }
        size_t len = 0, tail = 0;
        EXPECT_EQ(icv_find_non_identical(h, c.in.data(), r.taken, &len, &tail), c.at);
        EXPECT_EQ(len, c.len);
        ASSERT_LE(tail, r.out.size());
        EXPECT_EQ(r.out.substr(0, r.out.size() - tail), c.before);
        icv_close(h);
    }
}

// A call that fails still tells; a character counted but left unconsumed
// for lack of room is not found in what the call took.
TEST(IcvNonIdentical, CountSurvivesAFailedCall) {
    icv_handle *h = icv_open_in(module_dir.c_str(), "MS-CP949", "UTF-8", ICV_HEX_NON_ID);
    ASSERT_NE(h, nullptr) << icv_last_error();
    const std::string in = "a\xC3\xA9";
    converted r = convert(h, in, 3); // "a" fits, the twelve bytes of the form do not
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.taken, 1u);
    EXPECT_EQ(icv_non_identical_count(h), 2u);
    size_t len = 0, tail = 0;
    errno = 0;
    EXPECT_EQ(icv_find_non_identical(h, in.data(), r.taken, &len, &tail), FAIL);
    EXPECT_EQ(errno, ENOENT);
    r = convert(h, "x", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(icv_non_identical_count(h), 0u);
    icv_close(h);
    errno = 0;
    EXPECT_EQ(icv_non_identical_count(nullptr), FAIL);
    EXPECT_EQ(errno, EBADF);
}

// A module without the engine has handles of its own making, which are
// not looked into.
TEST(IcvNonIdentical, NoCountFromAModuleWithoutTheEngine) {
    icv_handle *h = icv_open_in(ICV_TEST_FAKE_DIR, "ILLEGAL", "FAKE", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    convert(h, "ab", 8);
    errno = 0;
    EXPECT_EQ(icv_non_identical_count(h), FAIL);
    EXPECT_EQ(errno, ENOTSUP);
    icv_close(h);
}

// Every character the target lacks, in order, with its length; the
// callback stops the search when it says so.
TEST(IcvNonIdentical, EachOneInTurn) {
    icv_handle *h = icv_open_in(module_dir.c_str(), "MS-CP949", "UTF-8", ICV_DISCARD_NON_ID);
    ASSERT_NE(h, nullptr) << icv_last_error();
    // e acute, a syllable CP949 has, the euro sign, an emoji, then 'x'.
    const std::string in = "\xC3\xA9\xEA\xB0\x80\xE2\x82\xAC\xF0\x9F\x98\x80x";
    struct Seen {
        std::vector<std::pair<size_t, size_t>> found;
        size_t stop_after;
    } all{{}, 99}, two{{}, 2};
    auto note = [](size_t at, size_t len, void *arg) {
        auto &s = *static_cast<Seen *>(arg);
        s.found.emplace_back(at, len);
        return s.found.size() == s.stop_after ? 1 : 0;
    };
    const std::vector<std::pair<size_t, size_t>> want = {{0, 2}, {5, 3}, {8, 4}};
    EXPECT_EQ(icv_each_non_identical(h, in.data(), in.size(), note, &all), 3u);
    EXPECT_EQ(all.found, want);
    EXPECT_EQ(icv_each_non_identical(h, in.data(), in.size(), note, &two), 2u);
    const std::vector<std::pair<size_t, size_t>> first_two(want.begin(), want.begin() + 2);
    EXPECT_EQ(two.found, first_two);
    EXPECT_EQ(icv_each_non_identical(h, in.data(), 5, nullptr, nullptr), 1u)
        << "only what is given";
    EXPECT_EQ(icv_each_non_identical(h, "abc", 3, nullptr, nullptr), 0u);
    icv_close(h);
    errno = 0;
    EXPECT_EQ(icv_each_non_identical(nullptr, "a", 1, nullptr, nullptr), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
