// icv_illegal_length: the module, not the caller, says how long an illegal
// sequence is.
#include "icv_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

// Converters the fake module opened; it counts them here.
extern "C" {
int fake_module_opens = 0;
}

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

// What a module makes of `in` in one call with illegal input replaced: its
// own delimiting of every sequence.
std::string replaced_in_one_call(const char *from, const char *to, const std::string &in) {
    icv_handle *h = icv_open_in(module_dir.c_str(), to, from, ICV_REPLACE_ILLEGAL);
    EXPECT_NE(h, nullptr) << icv_last_error();
    if (h == nullptr) return "";
    std::string data = in, out(in.size() * 8 + 64, '\0');
    char *ip = data.data(), *op = out.data();
    size_t il = data.size(), ol = out.size();
    icv_convert(h, &ip, &il, &op, &ol);
    icv_close(h);
    out.resize(out.size() - ol);
    return out + "|" + std::to_string(il);
}

// The same, stopping at each sequence and stepping over the length that
// icv_illegal_length gives, which the length of the same bytes elsewhere
// (where the handle did not just stop) must equal.
std::string replaced_by_lengths(const char *from, const char *to, const std::string &in,
                                std::string &faults) {
    icv_handle *h = icv_open_in(module_dir.c_str(), to, from, 0);
    EXPECT_NE(h, nullptr) << icv_last_error();
    if (h == nullptr) return "";
    std::string data = in, out;
    char *ip = data.data();
    size_t il = data.size();
    while (il > 0) {
        char buf[1024], *op = buf;
        size_t ol = sizeof buf;
        size_t r = icv_convert(h, &ip, &il, &op, &ol);
        int err = errno;
        out.append(buf, static_cast<size_t>(op - buf));
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        if (err != EILSEQ) break;
        const size_t shown = std::min<size_t>(il, 8);
        const size_t len = icv_illegal_length(h, ip, shown);
        const std::string elsewhere(ip, shown);
        if (icv_illegal_length(h, elsewhere.data(), shown) != len)
            faults += "the bytes elsewhere give another length; ";
        if (len == 0 || len > il) {
            faults += "no length at offset " + std::to_string(ip - data.data()) + "; ";
            break;
        }
        out += '?';
        ip += len;
        il -= len;
    }
    icv_close(h);
    return out + "|" + std::to_string(il);
}

// Bytes drawn from `pool` in units of `unit` bytes, so that illegal
// sequences of every kind the reader knows meet each other and characters.
std::string draw(const std::vector<std::string> &pool, uint32_t &seed, size_t units) {
    std::string s;
    for (size_t i = 0; i < units; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += pool[(seed >> 16) % pool.size()];
    }
    return s;
}

std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

TEST(IcvIllegalLength, IsTheLengthEveryReaderTakesItself) {
    std::vector<std::string> utf16le, utf16be, ucs4le, ucs4be;
    for (uint32_t u : {0x41u, 0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xAC00u, 0xFEFFu, 0x0Au}) {
        utf16le.push_back({static_cast<char>(u), static_cast<char>(u >> 8)});
        utf16be.push_back({static_cast<char>(u >> 8), static_cast<char>(u)});
    }
    for (uint32_t u : {0x41u, 0xD800u, 0xDFFFu, 0x110000u, 0x80000000u, 0xFFFEu, 0xAC00u}) {
        ucs4le.push_back(le32(u));
        ucs4be.push_back(be32(u));
    }
    struct Reader {
        const char *from, *to;
        std::vector<std::string> pool;
    } readers[] = {
        {"UTF-8",
         "MS-CP949",
         {"A", "\x80", "\xBF", "\xC0", "\xC2", "\xE0", "\xED", "\xA0", "\xF0", "\xF4", "\x90",
          "\xF5", "\xFF", "\xEA\xB0\x80", "\xC3\xA9"}},
        {"MS-CP949",
         "UTF-8",
         {"A", "\x80", "\x81", "\xA1", "\xB0\xA1", "\xC9", "\xFE", "\xFF", "\xA2\xE6", "\x5A",
          "\x41", "\xA2"}},
        {"UTF-16LE", "MS-CP949", utf16le},
        {"UTF-16BE", "MS-CP949", utf16be},
        {"UCS-4LE", "MS-CP949", ucs4le},
        {"UCS-4BE", "MS-CP949", ucs4be},
    };
    // The reproducer first: three sequences, then three more.
    readers[0].pool.insert(readers[0].pool.begin(), "\xED\xA0\x80\xED\xB0\x80");
    for (const Reader &r : readers) {
        uint32_t seed = 7;
        for (int i = 0; i < 80; ++i) {
            const std::string in = i == 0 ? r.pool[0] + "A" : draw(r.pool, seed, 1 + i % 12);
            std::string faults;
            const std::string got = replaced_by_lengths(r.from, r.to, in, faults);
            const std::string want = replaced_in_one_call(r.from, r.to, in);
            if (got != want || !faults.empty()) {
                ADD_FAILURE() << r.from << " input of " << in.size() << " bytes: " << faults
                              << "output differs from the module's own: " << (got != want);
                break;
            }
        }
    }
}

TEST(IcvIllegalLength, OpensNoConverterPerQuestion) {
    // Opening a converter can cost far more than a question (a module may
    // look for its transliteration library each time), so a handle asks
    // many on the converters it opened for the first.
    icv_handle *h = icv_open_in(fake_dir.c_str(), "ILLEGAL", "FAKE", 0);
    ASSERT_NE(h, nullptr) << icv_last_error();
    const int before = fake_module_opens;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(icv_illegal_length(h,
                                     "\xFF\x80\x90"
                                     "a",
                                     4),
                  3u);
    EXPECT_LE(fake_module_opens - before, 3) << "converters opened for 100 questions";
    icv_close(h);
}

} // namespace
