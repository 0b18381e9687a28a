// The round trip: bytes through MS-CP949 -> UTF-8 with hex forms for
// illegal input and back with their restoration give the bytes again; UTF-8
// through UTF-8 -> MS-CP949 with hex forms for what CP949 lacks and back
// likewise.  Random and real inputs, split at every byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_reverse.h"
#include "test_support.h"

namespace {

// Through `from` -> `to` with `flags`, in one call and cut at every byte.
bytes convert_all(const encoding_desc &from, const encoding_desc &to, int flags, const bytes &in,
                  bool every_cut) {
    state st(from, to, flags);
    const run_result once = drive_once(st.get(), in, _generic_iconv);
    EXPECT_EQ(once.fault, "");
    EXPECT_EQ(once.err, 0) << hex(in);
    if (every_cut) {
        for (size_t cut = 1; cut < in.size(); ++cut) {
            state split(from, to, flags);
            const run_result r = drive(split.get(), in, {cut}, {1, 7, 64}, 1, _generic_iconv);
            EXPECT_EQ(r.out, once.out) << "cut at " << cut << " of " << hex(in);
        }
    }
    return once.out;
}

bool ends_cut_short(const bytes &in) {
    state st(cp949_desc, utf8_desc, HEX_ILLEGAL);
    return drive_once(st.get(), in, _generic_iconv).err == EINVAL;
}

// The restoration would turn such text in the original into a byte.
bool has_form_text(const bytes &b, const char *prefix) {
    const std::string s(b.begin(), b.end());
    return s.find(prefix) != std::string::npos;
}

TEST(RoundTrip, AnyBytesThroughUtf8AndBack) {
    std::mt19937 rng(949);
    std::vector<bytes> inputs = {sample_text()};
    for (int i = 0; i < 300; ++i) {
        bytes b(rng() % 40);
        for (auto &x : b)
            x = static_cast<unsigned char>(rng() % 3 == 0 ? 0x41 + rng() % 26 : rng());
        inputs.push_back(b);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const bytes &in = inputs[i];
        // A character cut short by the end of the input is not illegal but
        // incomplete, and is reported so (EINVAL), not carried.
        if (has_form_text(in, "IL--") || ends_cut_short(in)) continue;
        const bool every_cut = i > 0; // the sample is long: one call and split pieces suffice
        const bytes mid = convert_all(cp949_desc, utf8_desc, HEX_ILLEGAL, in, every_cut);
        const bytes back =
            convert_all(utf8_desc, cp949_target_desc, RESTORE_HEX_ILLEGAL, mid, every_cut);
        ASSERT_EQ(hex(back), hex(in));
    }
}

TEST(RoundTrip, Utf8WithCharactersCp949LacksThroughCp949AndBack) {
    std::mt19937 rng(2026);
    const char32_t pool[] = {U'a', U'-',   U'N', U'I',    U'\n',  0xAC00,   0xD7A3, 0x4E00,
                             0xE9, 0x20AC, 0xAE, 0x1F600, 0xF700, 0x10FFFF, 0xFFFD};
    for (int i = 0; i < 300; ++i) {
        std::u32string t;
        for (size_t n = rng() % 12; n > 0; --n)
            t.push_back(pool[rng() % std::size(pool)]);
        const bytes utf8 = convert_all(ucs4le_desc, utf8_desc, 0, ucs4le(t), false);
        if (has_form_text(utf8, "NI--")) continue;
        const bytes mid = convert_all(utf8_desc, cp949_target_desc, HEX_NON_ID, utf8, true);
        const bytes back = convert_all(cp949_desc, utf8_desc, RESTORE_HEX_NON_ID, mid, true);
        ASSERT_EQ(hex(back), hex(utf8));
    }
}

} // namespace
