// The bridge's bulk runs take ASCII a word (decoding) or a block of units
// (encoding) at a time and everything else one character at a time.  What
// ends a run, placed at every offset of a word or block, at the end of the
// input and at the end of the output room, must give what the general
// steps give: judged by our host layer, by the C library's own CP949 where
// both tables agree, and by the round trip.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "gconv_test_support.h"

namespace {

constexpr size_t AMPLE = 1 << 16;
// Longer than two ASCII words of input and two blocks of units, so that
// every offset within one is reached with a whole one before it.
constexpr size_t MAX_LEAD_IN = 21;

std::string ucs4le(const std::vector<uint32_t> &cps) {
    std::string s;
    for (uint32_t c : cps)
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(c >> (8 * i));
    return s;
}

// `item` after `k` ASCII letters and before `tail` more.
std::string placed(const std::string &item, size_t k, size_t tail) {
    return std::string(k, 'a') + item + std::string(tail, 'b');
}

// What ends or interrupts a decoding run: NUL, bytes that begin nothing, a
// lead byte before ASCII it makes no pair with, a pair without a character,
// a lead byte cut short by the end; and plain pairs, a user-defined one, a
// pair with an ASCII trail, between ASCII.
const std::vector<std::string> DECODE_ITEMS = {
    std::string(1, '\0'),
    "\x80",
    "\xFF",
    "\x81 ",
    "\xA2\xE6",
    "\xB0",
    "\xB0\xA1",
    "\xC9\xA1",
    "\x81\x41",
    "\xB0\xA1\xB0\xA2\xB0\xA3",
    "\xFE\xFE",
};

TEST(GconvBulk, DecodingAtEveryOffsetEqualsTheHostLayer) {
    const char *others[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UCS-2", "UCS-4BE"};
    glibc_cd ucs4("UCS-4LE", "MS-CP949");
    for (const std::string &item : DECODE_ITEMS)
        for (size_t k = 0; k <= MAX_LEAD_IN; ++k)
            for (size_t tail : {0, 1, 9}) {
                const std::string in = placed(item, k, tail);
                SCOPED_TRACE(hex(in));
                const call host = host_decode(in, 0), ours = ucs4.once(in, AMPLE);
                ASSERT_EQ(ours.out, host.out);
                ASSERT_EQ(ours.err, host.err);
                ASSERT_EQ(ours.consumed, host.consumed);
                for (const char *to : others) {
                    const call d = glibc_cd(to, "MS-CP949").once(in, AMPLE);
                    ASSERT_EQ(d.out, glibc_cd(to, "UCS-4LE").once(host.out, AMPLE).out) << to;
                    ASSERT_EQ(d.err, host.err) << to;
                    ASSERT_EQ(d.consumed, host.consumed) << to;
                }
            }
}

// A lead byte that ends the input is cut short even where the byte after
// it in memory would make it a character: nothing past the end is read.
TEST(GconvBulk, DecodingStopsAtTheEndOfTheInputNotOfTheBuffer) {
    for (const char *to : {"UCS-4LE", "UTF-8", "UTF-16LE", "UCS-2", "UCS-4BE"})
        for (size_t k = 0; k <= MAX_LEAD_IN; ++k) {
            std::string buf = placed("\xB0\xA1\xB0", k, 0) + "\xA1";
            glibc_cd cd(to, "MS-CP949");
            std::string out(AMPLE, '\0');
            char *ip = buf.data(), *op = out.data();
            size_t il = buf.size() - 1, ol = out.size();
            errno = 0;
            ASSERT_EQ(iconv(cd.get(), &ip, &il, &op, &ol), FAIL) << to << k;
            EXPECT_EQ(errno, EINVAL) << to << " " << k;
            EXPECT_EQ(il, 1u) << to << " " << k;
        }
}

// Where both converters agree on every character, they agree on every
// outcome too: at each size of the output room the same bytes, the same
// error and the same input taken (but for one convention, below).
struct pair_names {
    const char *to, *from;
    bool ours_is_last = true; // false: the C library's step after ours writes the output
};
void same_at_every_room(pair_names our_pair, pair_names their_pair, const std::string &in) {
    glibc_cd ours(our_pair.to, our_pair.from), theirs(their_pair.to, their_pair.from);
    const char *to = our_pair.to;
    // Past the output of a call that stops early, room enough for what
    // a run that wrongly went on would write.
    const size_t full = theirs.once(in, AMPLE).out.size();
    std::vector<size_t> rooms = {AMPLE};
    for (size_t room = 0; room <= full + 8; ++room)
        rooms.push_back(room);
    for (size_t room : rooms) {
        const call a = ours.once(in, room), b = theirs.once(in, room);
        ASSERT_EQ(a.out, b.out) << to << " room " << room;
        // A full buffer before an illegal character: the engine stops for
        // the room before it reads on, the C library's loops read first.
        const bool full_before_illegal =
            our_pair.ours_is_last && b.err == EILSEQ && b.out.size() == room;
        ASSERT_EQ(a.err, full_before_illegal ? E2BIG : b.err) << to << " room " << room;
        ASSERT_EQ(a.consumed, b.consumed) << to << " room " << room;
    }
}

TEST(GconvBulk, DecodingAtEveryRoomEqualsTheCLibrarysOwn) {
    const std::string items[] = {std::string(1, '\0'), "\xB0\xA1", "\xB0\xA1\xC7\xD1\xB1\xDB",
                                 "\xCA\xA1", "\x80"};
    for (const std::string &item : items)
        for (size_t k = 0; k <= MAX_LEAD_IN; ++k) {
            const std::string in = placed(item, k, 11);
            SCOPED_TRACE(hex(in));
            for (const char *to : {"UCS-4LE", "UTF-8", "UTF-16LE", "UTF-16BE", "UCS-2"})
                same_at_every_room({to, "MS-CP949"}, {to, "CP949"}, in);
            // A chain: the C library's own step from the pivot form follows.
            same_at_every_room({"UCS-4BE", "MS-CP949", false}, {"UCS-4BE", "CP949"}, in);
        }
}

// The values where both tables agree: ASCII, NUL, Hangul, a hanja, an
// ideographic space; and values both lack.
const std::vector<uint32_t> ENCODE_ITEMS = {0, 0xAC00, 0x4E00, 0x3000, 0xE9, 0x1F600, 0x80};

TEST(GconvBulk, EncodingAtEveryOffsetAndRoomEqualsTheCLibrarysOwn) {
    for (uint32_t item : ENCODE_ITEMS)
        for (size_t k = 0; k <= MAX_LEAD_IN; ++k)
            for (size_t tail : {0, 1, 5}) {
                std::vector<uint32_t> units(k, 'a');
                units.push_back(item);
                units.insert(units.end(), tail, 'b');
                const std::string in = ucs4le(units);
                SCOPED_TRACE(hex(in));
                same_at_every_room({"MS-CP949", "UCS-4LE"}, {"CP949", "UCS-4LE"}, in);
                // A unit cut short by the end of the input.
                same_at_every_room({"MS-CP949", "UCS-4LE"}, {"CP949", "UCS-4LE"}, in + "\x41\x00");
            }
}

// Text the host layer decodes goes back to its bytes at every offset,
// user-defined rows included (which the C library's table lacks).
TEST(GconvBulk, EncodingInvertsTheHostLayerAtEveryOffset) {
    const std::string items[] = {"\xC9\xA1", "\xFE\xFE", "\xB0\xA1", "\x81\x41", "\xA1\xA1"};
    for (const std::string &item : items)
        for (size_t k = 0; k <= MAX_LEAD_IN; ++k)
            for (size_t tail : {0, 1, 5}) {
                const std::string cp949 = placed(item, k, tail);
                const call host = host_decode(cp949, 0);
                ASSERT_EQ(host.err, 0) << hex(cp949);
                const call back = glibc_cd("MS-CP949", "UCS-4LE").once(host.out, AMPLE);
                ASSERT_EQ(back.ret, 0u) << hex(cp949);
                ASSERT_EQ(back.out, cp949) << hex(cp949);
            }
}

} // namespace
