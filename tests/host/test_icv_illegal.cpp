// icv_illegal_length: the module, not the caller, says how long an illegal
// sequence is.
#include "icv_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "../support/fail.h"

namespace {

const std::string module_dir = ICV_TEST_MODULE_DIR;
const std::string fake_dir = ICV_TEST_FAKE_DIR;

struct Case {
    std::string in;
    size_t len; // bytes offered to the function
    size_t expected;
};

void check(const char *dir, const char *from, const char *to, const Case *cases, size_t n) {
    icv_handle *h = icv_open_in(dir, to, from, 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    for (size_t i = 0; i < n; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(icv_illegal_length(h, c.in.data(), c.len), c.expected) << "case " << i;
    }
    icv_close(h);
}

TEST(IcvIllegalLength, FollowsTheModulesOwnSequences) {
    // The fake module's sequences run from 0xFF over the bytes from 0x80,
    // four bytes at most; only the byte after one shows where it ends.
    const Case fake[] = {
        {"\xFF"
         "a",
         2, 1},
        {"\xFF\x80\x90"
         "a",
         4, 3},
        {"\xFF\x80\x90\xA0\xB0", 5, 4},
        {"\xFF\xFF"
         "a",
         3, 2},
        {"\xFF\x80\x90", 3, 0}, // its end not seen yet
        {"\xFF\x80\x90"
         "a",
         2, 0},
        {"ab\xFF", 3, 0}, // starts with a character
        {"", 0, 0},
    };
    check(fake_dir.c_str(), "FAKE", "ILLEGAL", fake, std::size(fake));
    // The same where a character after a sequence takes one byte of output,
    // as ASCII does in UTF-8.
    check(fake_dir.c_str(), "FAKE", "ILLEGAL8", fake, std::size(fake));
    // CP949: a lead byte with an unmapped trail from 0x80 is one pair.
    const Case cp949[] = {
        {"\xA2\xE6"
         "a",
         3, 2},
        {"\xA2\xE7\xB0\xA1", 4, 2},
        {"\xA2\xE6", 1, 0},
        {"\xB0\xA1\xA2\xE6", 4, 0},
        {"a\xA2\xE6", 3, 0},
    };
    check(module_dir.c_str(), "MS-CP949", "UCS-4LE", cp949, std::size(cp949));
}

TEST(IcvIllegalLength, LeavesTheCallersHandleAlone) {
    // A handle restoring hex marks holds back a mark cut off at the end;
    // asking about illegal input must not lose or reset it.
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", ICV_RESTORE_HEX_ILLEGAL);
    ASSERT_NE(h, nullptr) << icv_last_error();
    std::string in = "aIL--B";
    char *ip = in.data(), out[64], *op = out;
    size_t il = in.size(), ol = sizeof out;
    ASSERT_NE(icv_convert(h, &ip, &il, &op, &ol), FAIL);
    EXPECT_EQ(icv_illegal_length(h, "\xA2\xE6", 2), 2u);
    ASSERT_NE(icv_convert(h, nullptr, nullptr, &op, &ol), FAIL);
    std::string got(out, static_cast<size_t>(op - out)), expected;
    for (char c : in)
        expected += std::string{c, 0, 0, 0};
    EXPECT_EQ(got, expected) << "the held-back mark comes out as text";
    icv_close(h);
}

TEST(IcvIllegalLength, RefusesBadArguments) {
    errno = 0;
    EXPECT_EQ(icv_illegal_length(nullptr, "\xA2\xE6", 2), FAIL);
    EXPECT_EQ(errno, EBADF);
    icv_handle *h = icv_open_in(module_dir.c_str(), "UCS-4LE", "MS-CP949", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    errno = 0;
    EXPECT_EQ(icv_illegal_length(h, nullptr, 2), FAIL);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_NE(std::string(icv_last_error()), "");
    EXPECT_EQ(icv_illegal_length(h, nullptr, 0), 0u);
    icv_close(h);
}

} // namespace
