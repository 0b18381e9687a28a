// Every one- and two-byte input through the module against the oracle, whose
// mapping is the C library's published charmap (derived from the vendor's
// table) with the module's deliberate differences: 0xA2E6 and 0xA2E7 are not
// mapped, and the user-defined rows map by arithmetic to U+F700-U+F7BB.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/cp949_oracle.h"
#include "support/reference_model.h"
#include "test_support.h"

namespace {

// The charmap itself, as far as the oracle takes it on trust: ASCII maps to
// itself and no byte from 0x80 is a character on its own.
TEST(Charmap, SingleBytesAreAsciiOnly) {
    SKIP_WITHOUT_CHARMAP();
    const auto &single = cp949_oracle::published().single;
    for (unsigned b = 0; b < 256; ++b) {
        auto it = single.find(b);
        if (cp949_oracle::kAscii.holds(b)) {
            ASSERT_NE(it, single.end()) << b;
            EXPECT_EQ(it->second, b);
        } else {
            EXPECT_EQ(it, single.end()) << "charmap has a one-byte code " << b;
        }
    }
}

// One call on one handle per input, stopping at illegal input, dropping it
// or writing each illegal byte as a hex form: the outcome, the bytes written
// and the bytes left must be the model's, whatever the inputs before it did.
TEST(Charmap, EveryInputOfOneOrTwoBytes) {
    SKIP_WITHOUT_CHARMAP();
    size_t characters = 0;
    for (int flags : {0, DISCARD_ILLEGAL, HEX_ILLEGAL}) {
        iconv_state *cd = _icv_open_attr(flags, nullptr);
        ASSERT_NE(cd, reinterpret_cast<iconv_state *>(-1));
        std::vector<bytes> inputs;
        for (unsigned b = 0; b < 0x100; ++b)
            inputs.push_back({static_cast<unsigned char>(b)});
        for (unsigned code = 0; code < 0x10000; ++code)
            inputs.push_back(
                {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)});
        for (const bytes &in : inputs) {
            const model_result m = model(in, flags);
            const call_result r = convert_once(cd, in, 64, _icv_iconv);
            ASSERT_EQ(r.ret, m.err ? FAIL : 0u) << describe(in, flags);
            if (m.err) {
                ASSERT_EQ(r.err, m.err) << describe(in, flags);
            }
            ASSERT_EQ(hex(r.out), hex(m.out)) << describe(in, flags);
            ASSERT_EQ(r.consumed, m.consumed) << describe(in, flags);
            if (flags == 0 && in.size() == 2 && !m.err && m.out.size() == 4) ++characters;
        }
        _icv_close(cd);
    }
    // The table's 17,046 codes and the 188 user-defined ones, nothing else.
    EXPECT_EQ(characters, 17046u + cp949_oracle::kUserCodes);
}

} // namespace
