// UCS-4BE, paired through the engine with CP949 and with UCS-4LE.  Oracles:
// the C library's converter, and the module's own little-endian output with
// every unit reversed.
#include <gtest/gtest.h>

#include <algorithm>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "support/c_iconv.h"
#include "test_support.h"

namespace {

// Copies by range, so the zero bytes that fill UCS-4 text do not end the string.
std::string str(const bytes &b) {
    return std::string(b.begin(), b.end());
}

// Converts with a fresh state, in pieces of 7 input bytes and 13 bytes of output room. Neither is
// a multiple of four, so units are cut across calls.
bytes converted(const encoding_desc &from, const encoding_desc &to, const bytes &in) {
    state st(from, to);
    const stream_result r = convert_streaming(st.get(), in, 7, 13, true);
    EXPECT_EQ(r.err, 0) << hex(in);
    return r.out;
}

TEST(Ucs4Be, WritesEachUnitMostSignificantByteFirst) {
    const std::optional<bytes> sample = read_file(ICV_TEST_DATA_DIR "/sample.txt");
    ASSERT_TRUE(sample.has_value());
    bytes want = converted(cp949_desc, ucs4le_desc, *sample);
    // Turns each little-endian unit around, for example 41 00 00 00 into 00 00 00 41.
    for (size_t i = 0; i + 4 <= want.size(); i += 4)
        std::reverse(want.begin() + static_cast<std::ptrdiff_t>(i),
                     want.begin() + static_cast<std::ptrdiff_t>(i + 4));
    EXPECT_EQ(hex(converted(cp949_desc, ucs4be_desc, *sample)), hex(want));

    // Mixes one-byte ASCII with two-byte CP949 characters.
    const bytes korean = to_bytes("A\xB0\xA1\xC7\xD1\xB1\xDB z\n");
    EXPECT_EQ(str(converted(cp949_desc, ucs4be_desc, korean)),
              peer_convert("UCS-4BE", "CP949", str(korean)).value());
}

TEST(Ucs4Be, ReadsBigEndianUnits) {
    // The units are 0x41, 0xAC00, 0x10FFFF and 0x0A.
    const bytes in = {0, 0, 0, 0x41, 0, 0, 0xAC, 0x00, 0, 0x10, 0xFF, 0xFF, 0, 0, 0, 0x0A};
    EXPECT_EQ(str(converted(ucs4be_desc, ucs4le_desc, in)),
              peer_convert("UCS-4LE", "UCS-4BE", str(in)).value());
}

TEST(Ucs4Be, MarkConsumedSurrogateIllegal) {
    state st(ucs4be_desc, ucs4le_desc);
    // The leading FEFF gives no output and is not counted in the return value.
    const call_result mark = convert_once(st.get(), {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}, 16);
    EXPECT_EQ(mark.ret, 0u);
    EXPECT_EQ(mark.out, ucs4le({0x41}));
    // On the same state, the surrogate D800 is refused and its four bytes stay unconsumed.
    const call_result bad = convert_once(st.get(), {0, 0, 0xD8, 0x00}, 16);
    EXPECT_EQ(bad.err, EILSEQ);
    EXPECT_EQ(bad.in_left, 4u);
}

} // namespace
