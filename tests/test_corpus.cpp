// The message-catalog reader the tests and the benchmark take their Korean
// text from: images written here by the format's own rules (a header of
// 32-bit words, two tables of length/offset pairs, the strings after them),
// in both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"

namespace {

using namespace std::string_literals;
using message = std::pair<std::string, std::string>;

// The header entry first, as msgfmt writes it, then the messages.
std::string mo_image(const std::vector<message> &msgs, bool big_endian) {
    std::vector<message> all = {{"", "Content-Type: text/plain; charset=UTF-8\n"}};
    all.insert(all.end(), msgs.begin(), msgs.end());
    const uint32_t n = static_cast<uint32_t>(all.size());
    const uint32_t orig_tab = 28, trans_tab = orig_tab + 8 * n;
    std::vector<uint32_t> words = {0x950412de, 0, n, orig_tab, trans_tab, 0, trans_tab + 8 * n};
    std::string strings;
    uint32_t at = trans_tab + 8 * n;
    std::vector<uint32_t> tables(4 * n);
    for (int side = 0; side < 2; ++side)
        for (uint32_t i = 0; i < n; ++i) {
            const std::string &s = side == 0 ? all[i].first : all[i].second;
            tables[2 * (side * n + i)] = static_cast<uint32_t>(s.size());
            tables[2 * (side * n + i) + 1] = at;
            strings += s;
            strings += '\0';
            at += static_cast<uint32_t>(s.size() + 1);
        }
    words.insert(words.end(), tables.begin(), tables.end());
    std::string image;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            image += static_cast<char>(w >> 8 * (big_endian ? 3 - k : k));
    return image + strings;
}

const std::vector<message> messages = {
    {"File not found", "\xED\x8C\x8C\xEC\x9D\xBC \xEC\x97\x86\xEC\x9D\x8C"},
    {"menu\x04Open", "\xEC\x97\xB4\xEA\xB8\xB0"},
    {"%d file\0%d files"s, "%d \xED\x8C\x8C\xEC\x9D\xBC\0%d \xED\x8C\x8C\xEC\x9D\xBC"s},
};

TEST(Corpus, CatalogOfEitherByteOrderGivesItsMessages) {
    // The expected strings are spelled out, not derived by the reader's rules.
    const std::vector<std::string> originals = {"File not found", "Open", "%d file\n%d files"};
    const std::vector<std::string> translations = {
        messages[0].second, messages[1].second,
        "%d \xED\x8C\x8C\xEC\x9D\xBC\n%d \xED\x8C\x8C\xEC\x9D\xBC"};
    for (bool big : {false, true}) {
        corpus::catalog cat;
        ASSERT_TRUE(corpus::parse_mo(mo_image(messages, big), cat)) << "big-endian " << big;
        EXPECT_EQ(cat.originals, originals) << "big-endian " << big;
        EXPECT_EQ(cat.translations, translations) << "big-endian " << big;
    }
}

TEST(Corpus, DamagedCatalogIsRejectedAndAddsNothing) {
    const std::string image = mo_image(messages, false);
    // Every cut takes at least the last byte of the last string (the NUL
    // after it is not part of the string).
    for (size_t len = 0; len + 1 < image.size(); ++len) {
        corpus::catalog cat{{"kept"}, {"kept"}};
        ASSERT_FALSE(corpus::parse_mo(image.substr(0, len), cat)) << "cut at " << len;
        ASSERT_EQ(cat.originals.size(), 1u) << "cut at " << len;
    }
    std::string bad_magic = image;
    bad_magic[0] ^= 1;
    corpus::catalog cat;
    EXPECT_FALSE(corpus::parse_mo(bad_magic, cat));
}

TEST(Corpus, HangulOnlyKeepsExactlyTheSyllables) {
    // First and last syllable, a jamo (U+3131) and hanja around them, ASCII.
    const std::string in = "a\xEA\xB0\x80 \xE3\x84\xB1\xED\x9E\xA3\xE4\xB8\x80.\xED\x9E\xA4";
    EXPECT_EQ(corpus::hangul_only(in), "\xEA\xB0\x80\xED\x9E\xA3");
}

TEST(Corpus, GeneratedHangulIsOnlySyllablesAndReachesTheWholeBlock) {
    const std::string g = corpus::generated_hangul(100000);
    ASSERT_EQ(g.size(), 300000u);
    EXPECT_EQ(corpus::hangul_only(g), g);
    // Both ends of the block occur: the skew does not cut off the rare ones.
    bool high = false;
    for (size_t i = 0; i < g.size(); i += 3)
        high = high || static_cast<unsigned char>(g[i]) == 0xED;
    EXPECT_TRUE(high);
    EXPECT_EQ(g, corpus::generated_hangul(100000)) << "not the same text on every run";
}

} // namespace
