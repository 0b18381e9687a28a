// The line and column icvconv follows over text in each Unicode form,
// against a walk of the characters the text was made from: text cut into
// pieces at character boundaries (some of a character, some longer than
// many vector blocks), newlines dense, sparse or absent, characters of
// every length, and a last piece that ends inside a character, which
// counts only up to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/icvconv/icvconv.h"
#include "host_test_support.h"

namespace {

using icvconv::Position;
using icvconv::UnicodeForm;

const UnicodeForm forms[] = {{"UTF-8", UnicodeForm::utf8, false, false},
                             {"UTF-16LE", UnicodeForm::utf16, false, false},
                             {"UTF-16BE", UnicodeForm::utf16, true, false},
                             {"UCS-4LE", UnicodeForm::utf32, false, false},
                             {"UCS-4BE", UnicodeForm::utf32, true, false}};

void put(std::string &out, uint32_t v, size_t size, bool big) {
    for (size_t i = 0; i < size; ++i)
        out += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
}

// The character `cp` in `form`.
std::string encoded(const UnicodeForm &form, uint32_t cp) {
    std::string s;
    if (form.kind == UnicodeForm::utf32) {
        put(s, cp, 4, form.big_endian);
    } else if (form.kind == UnicodeForm::utf16) {
        if (cp < 0x10000) {
            put(s, cp, 2, form.big_endian);
        } else {
            put(s, 0xD800 + ((cp - 0x10000) >> 10), 2, form.big_endian);
            put(s, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, form.big_endian);
        }
    } else {
        s = host_test::utf8_of(cp);
    }
    return s;
}

// A character: newline with probability 1 / `one_in` (never when 0), else
// ASCII, or a code point of two, three or four UTF-8 bytes (among them
// values whose UTF-16 units look like newlines or surrogates byte-swapped).
uint32_t random_char(std::mt19937 &rng, unsigned one_in) {
    static const uint32_t tricky[] = {0x0A00, 0x0A0A, 0x0ADC,  0x00DC,   0xFC00,
                                      0xFCDC, 0xFFFD, 0x10000, 0x10FFFF, 0x1F600};
    if (one_in != 0 && rng() % one_in == 0) return '\n';
    switch (rng() % 6) {
    case 0: return 0x20 + rng() % 0x5F;
    case 1: return 0x80 + rng() % 0x780;
    case 2: return 0xAC00 + rng() % 11172;
    case 3: return tricky[rng() % std::size(tricky)];
    case 4: return 0x10000 + rng() % 0x100000;
    default: {
        uint32_t v = 0x800 + rng() % 0xF800;
        return v >= 0xD800 && v < 0xE000 ? v - 0x800 : v;
    }
    }
}

TEST(IcvconvPositions, FollowsLinesAndColumnsOverPiecesOfAnyLength) {
    std::mt19937 rng(949);
    for (const UnicodeForm &form : forms) {
        for (unsigned one_in : {0u, 3u, 40u, 700u}) {
            for (int round = 0; round < 6; ++round) {
                Position pos;
                uint64_t line = 1, column = 1;
                const size_t pieces = 1 + rng() % 12;
                for (size_t k = 0; k < pieces; ++k) {
                    // Mostly short pieces; now and then one of some kilobytes.
                    const size_t chars = rng() % 4 == 0 ? rng() % 3000 : rng() % 40;
                    std::string piece;
                    for (size_t i = 0; i < chars; ++i) {
                        const uint32_t cp = random_char(rng, one_in);
                        piece += encoded(form, cp);
                        line += cp == '\n';
                        column = cp == '\n' ? 1 : column + 1;
                    }
                    // The last piece may end inside a character it does not count.
                    if (k + 1 == pieces && rng() % 2 == 0) {
                        const std::string cut = encoded(form, 0x10000 + rng() % 0x1000);
                        piece += cut.substr(0, 1 + rng() % (cut.size() - 1));
                    }
                    pos.advance(form, piece.data(), piece.size());
                }
                ASSERT_EQ(pos.line, line) << form.name << ", a newline in " << one_in;
                ASSERT_EQ(pos.column, column) << form.name << ", a newline in " << one_in;
            }
        }
    }
}

// Long runs of one character, whose counts outgrow what narrow counters
// hold, in one piece.
TEST(IcvconvPositions, CountsLongRunsOfOneCharacter) {
    for (const UnicodeForm &form : forms) {
        for (uint32_t cp : {uint32_t{'\n'}, uint32_t{0xAC00}, uint32_t{0x1F600}, uint32_t{'a'}}) {
            for (size_t n : {size_t{9000}, size_t{70000}}) {
                std::string text;
                for (size_t i = 0; i < n; ++i)
                    text += encoded(form, cp);
                text += encoded(form, 'x');
                Position pos;
                pos.advance(form, text.data(), text.size());
                const bool newlines = cp == '\n';
                EXPECT_EQ(pos.line, newlines ? n + 1 : 1) << form.name << " U+" << std::hex << cp;
                EXPECT_EQ(pos.column, newlines ? 2 : n + 2) << form.name << " U+" << std::hex << cp;
            }
        }
    }
}

} // namespace
