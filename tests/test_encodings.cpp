// The MS-CP949 and UCS-4 slot functions, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

namespace {

struct read_case {
    bytes in;
    int ret;
    int error;
    uint32_t inc; // checked when error is 0
};

class Cp949Reader : public ::testing::TestWithParam<read_case> {};

TEST_P(Cp949Reader, ByteClasses) {
    const read_case &c = GetParam();
    iconv_state st{};
    uint32_t inc = 0xDEADBEEF;
    int r = read_cp949_char(&st, c.in.data(), c.in.size(), &inc);
    EXPECT_EQ(r, c.ret) << hex(c.in);
    EXPECT_EQ(st.error, c.error) << hex(c.in);
    if (c.error == 0)
        EXPECT_EQ(inc, c.inc) << hex(c.in);
    else
        EXPECT_EQ(inc, 0xDEADBEEFu) << "inc written on failure: " << hex(c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp949Reader,
    ::testing::Values(read_case{{0x41}, 1, 0, 0x41}, read_case{{0x00}, 1, 0, 0},
                      read_case{{0x7F, 0xB0}, 1, 0, 0x7F}, read_case{{0xB0, 0xA1}, 2, 0, 0xB0A1},
                      read_case{{0x81, 0x5A}, 2, 0, 0x815A}, read_case{{0x81, 0x61}, 2, 0, 0x8161},
                      read_case{{0x81, 0x41}, 2, 0, 0x8141}, read_case{{0x81, 0x7A}, 2, 0, 0x817A},
                      read_case{{0x81, 0xFE}, 2, 0, 0x81FE}, read_case{{0xC6, 0x41}, 2, 0, 0xC641},
                      read_case{{0xC6, 0x52}, 2, 0, 0xC652}, read_case{{0xC7, 0xA1}, 2, 0, 0xC7A1},
                      read_case{{0xC9, 0xFE}, 2, 0, 0xC9FE},
                      // well formed, no mapping: read, and rejected by the mapping
                      read_case{{0xA2, 0xE6}, 2, 0, 0xA2E6}, read_case{{0xC6, 0xA0}, 2, 0, 0xC6A0},
                      // an ASCII trail that makes no character: the lead byte alone
                      read_case{{0xC6, 0x53}, 1, EILSEQ, 0}, read_case{{0x81, 0x5B}, 1, EILSEQ, 0},
                      read_case{{0x81, 0x60}, 1, EILSEQ, 0}, read_case{{0x81, 0x7B}, 1, EILSEQ, 0},
                      read_case{{0x81, 0x40}, 1, EILSEQ, 0}, read_case{{0xC9, 0x41}, 1, EILSEQ, 0},
                      read_case{{0xFE, 0x41}, 1, EILSEQ, 0}, read_case{{0xFE, 0x50}, 1, EILSEQ, 0},
                      read_case{{0xC7, 0x41}, 1, EILSEQ, 0}, read_case{{0xB0, 0x0A}, 1, EILSEQ, 0},
                      read_case{{0xB0, 0x00}, 1, EILSEQ, 0},
                      // a rejected trail from 0x80 up: both bytes
                      read_case{{0x81, 0x80}, 2, EILSEQ, 0}, read_case{{0x81, 0xFF}, 2, EILSEQ, 0},
                      read_case{{0xC7, 0xA0}, 2, EILSEQ, 0},
                      // 0x80 and 0xFF lead nothing, not even at the end
                      read_case{{0x80, 0x41}, 1, EILSEQ, 0}, read_case{{0xFF, 0xA1}, 1, EILSEQ, 0},
                      read_case{{0x80, 0xB0}, 1, EILSEQ, 0}, read_case{{0x80}, 1, EILSEQ, 0},
                      read_case{{0xFF}, 1, EILSEQ, 0},
                      // cut short
                      read_case{{0xB0}, 0, EINVAL, 0}, read_case{{0x81}, 0, EINVAL, 0},
                      read_case{{0xFE}, 0, EINVAL, 0}),
    [](const auto &info) {
        std::string n;
        char part[4];
        for (unsigned char b : info.param.in) {
            std::snprintf(part, sizeof part, "x%02X", b);
            n.append(part);
        }
        return n;
    });

TEST(Cp949Reader, NeverClearsError) {
    iconv_state st{};
    st.error = E2BIG;
    uint32_t inc;
    const unsigned char a = 0x41;
    EXPECT_EQ(read_cp949_char(&st, &a, 1, &inc), 1);
    EXPECT_EQ(st.error, E2BIG);
}

TEST(Cp949Mapping, ArithmeticRowsAndTable) {
    struct {
        uint32_t inc;
        int ret;
        uint32_t ucs4;
    } cases[] = {
        {0x41, 4, 0x41},     {0x00, 4, 0x00},     {0x7F, 4, 0x7F},     {0xB0A1, 4, 0xAC00},
        {0x8141, 4, 0xAC02}, {0xFDFE, 4, 0x8A70}, {0xC9A1, 4, 0xF700}, {0xC9FE, 4, 0xF75D},
        {0xFEA1, 4, 0xF75E}, {0xFEFE, 4, 0xF7BB}, {0xC652, 4, 0xD7A3}, {0xC8FE, 4, 0xD79D},
        {0xA2E6, 0, 0},      {0xA2E7, 0, 0},      {0xC653, 0, 0},      {0x8041, 0, 0},
        {0xFFA1, 0, 0},      {0xC941, 0, 0},      {0xFE42, 0, 0},      {0x80, 0, 0},
        {0xC9A0, 0, 0},      {0xFFFF, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t u = 0xDEADBEEF;
        size_t len = 99;
        EXPECT_EQ(cp949_inc_to_ucs4(&u, &len, c.inc), c.ret) << std::hex << c.inc;
        EXPECT_EQ(u, c.ret ? c.ucs4 : 0xDEADBEEFu) << std::hex << c.inc;
        EXPECT_EQ(len, c.ret ? 4u : 99u) << std::hex << c.inc;
    }
}

TEST(Cp949Mapping, DirectIndexAgreesWithBinarySearchOfTheTable) {
    // The mapping as the exported table defines it: a search over
    // uhang_uni_tbl, with ASCII and the user-defined rows by arithmetic.
    auto by_table = [](uint32_t inc) -> uint32_t {
        if (inc < 0x80) return inc;
        uint32_t lead = (inc >> 8) & 0xFF, trail = inc & 0xFF;
        if (lead == 0xC9 || lead == 0xFE) {
            uint32_t offset = lead == 0xC9 ? trail - 0xA1 : trail - 0x43;
            return offset > 0x1FF ? UINT32_MAX : 0xF700 + offset;
        }
        const cp949_mapping_entry *end = uhang_uni_tbl + UHANG_UNI_TBL_LEN;
        const cp949_mapping_entry *e = std::lower_bound(
            uhang_uni_tbl, end, inc, [](const auto &x, uint32_t k) { return x.key < k; });
        return (e != end && e->key == inc) ? e->value : UINT32_MAX;
    };
    for (uint32_t inc = 0; inc < 0x20000; ++inc) {
        uint32_t u = UINT32_MAX;
        size_t len = 0;
        int r = cp949_inc_to_ucs4(&u, &len, inc);
        uint32_t want = by_table(inc);
        ASSERT_EQ(r, want == UINT32_MAX ? 0 : 4) << std::hex << inc;
        ASSERT_EQ(u, want) << std::hex << inc;
    }
    for (uint32_t inc : {0x1B0A1u, 0xFFFFFFFFu, 0x8000B0A1u}) {
        uint32_t u;
        size_t len;
        EXPECT_EQ(cp949_inc_to_ucs4(&u, &len, inc), 0) << std::hex << inc;
    }
}

TEST(Cp949Mapping, ReverseCoversOnlyAsciiAndUserRows) {
    struct {
        uint32_t ucs4;
        int ret;
        uint32_t inc;
    } cases[] = {
        {0x41, 4, 0x41},     {0x7F, 4, 0x7F},     {0xF700, 4, 0xC9A1}, {0xF75D, 4, 0xC9FE},
        {0xF75E, 4, 0xFEA1}, {0xF7BB, 4, 0xFEFE}, {0xF7BC, 0, 0},      {0xF8FF, 0, 0},
        {0xAC00, 0, 0},      {0x0000, 0, 0},      {0x10000, 0, 0},     {0x80, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t inc = 0xDEADBEEF;
        EXPECT_EQ(ucs4_to_cp949_inc(&inc, &c.ucs4, 4), c.ret) << std::hex << c.ucs4;
        EXPECT_EQ(inc, c.ret ? c.inc : 0xDEADBEEFu) << std::hex << c.ucs4;
    }
    // The user-defined rows go both ways.
    for (uint32_t code : {0xC9A1u, 0xC9C0u, 0xC9FEu, 0xFEA1u, 0xFED0u, 0xFEFEu}) {
        uint32_t u, back;
        size_t len;
        ASSERT_EQ(cp949_inc_to_ucs4(&u, &len, code), 4);
        ASSERT_EQ(ucs4_to_cp949_inc(&back, &u, 4), 4);
        EXPECT_EQ(back, code);
    }
}

TEST(Cp949Writer, BytesAndRoom) {
    struct {
        uint32_t inc;
        size_t room;
        bytes out; // empty: E2BIG
    } cases[] = {
        {0xB0A1, 2, {0xB0, 0xA1}},
        {0x41, 1, {0x41}},
        {0, 1, {0x00}},
        {0xB0A1, 1, {}},
        {0x41, 0, {}},
        {0x123456, 3, {0x12, 0x34, 0x56}},
        {0x01000000, 4, {0x01, 0x00, 0x00, 0x00}},
        {0x01000000, 3, {}},
    };
    for (const auto &c : cases) {
        iconv_state st{};
        unsigned char buf[8];
        std::memset(buf, 0xEE, sizeof buf);
        int r = output_cp949_char(&st, c.inc, buf, c.room);
        if (c.out.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(st.error, E2BIG);
            EXPECT_EQ(buf[0], 0xEE);
        } else {
            EXPECT_EQ(r, static_cast<int>(c.out.size()));
            EXPECT_EQ(bytes(buf, buf + r), c.out);
            EXPECT_EQ(buf[r], 0xEE);
        }
    }
}

TEST(HexDigits, BothDescriptors) {
    for (const encoding_desc *d : {&cp949_desc, &ucs4le_desc}) {
        for (uint32_t c = 0; c < 0x200; ++c) {
            int want = -1;
            if (c >= '0' && c <= '9') want = static_cast<int>(c - '0');
            if (c >= 'A' && c <= 'F') want = static_cast<int>(c - 'A' + 10);
            if (c >= 'a' && c <= 'f') want = static_cast<int>(c - 'a' + 10);
            ASSERT_EQ(d->hex_to_int(c), want) << c;
        }
        EXPECT_EQ(d->hex_to_int(0xFFFFFFFF), -1);
        EXPECT_EQ(d->hex_to_int(0x10041), -1);
    }
}

TEST(Descriptors, SlotsAndReplacementStrings) {
    for (const encoding_desc *d : {&cp949_desc, &ucs4le_desc}) {
        ASSERT_EQ(d->non_id_chars_len, 4u);
        EXPECT_EQ(d->non_id_chars[0], 0x3Fu);
        ASSERT_EQ(d->non_id_prefix_len, 16u);
        ASSERT_EQ(d->illegal_prefix_len, 16u);
        EXPECT_EQ(std::u32string(d->non_id_prefix, d->non_id_prefix + 4), U"NI--");
        EXPECT_EQ(std::u32string(d->illegal_prefix, d->illegal_prefix + 4), U"IL--");
        EXPECT_EQ(d->save_state, nullptr);
        EXPECT_EQ(d->restore_state, nullptr);
        EXPECT_EQ(d->read_wchar, nullptr);
        EXPECT_EQ(d->output_wchar, nullptr);
        EXPECT_EQ(d->output_reset, nullptr);
    }
    EXPECT_EQ(cp949_desc.init_udata, nullptr);
    EXPECT_EQ(cp949_desc.read_char, &read_cp949_char);
    EXPECT_EQ(cp949_desc.inc_to_ucs4, &cp949_inc_to_ucs4);
    EXPECT_EQ(ucs4le_desc.init_udata, &init_unicode_udata);
    EXPECT_EQ(ucs4le_desc.output_char, &output_ucs4_char);
}

// A UCS-4 state with fresh byte-order records on both sides.
struct ucs4_fixture : ::testing::Test {
    iconv_state st{};
    void SetUp() override {
        ASSERT_EQ(init_unicode_udata(&st.from_enc_udata), 1);
        ASSERT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
    }
    void TearDown() override {
        std::free(st.from_enc_udata);
        std::free(st.to_enc_udata);
    }
};

using Ucs4Reader = ucs4_fixture;

TEST_F(Ucs4Reader, ValuesMarksAndErrors) {
    struct {
        bytes in;
        int ret;
        int error;
        uint32_t inc;
    } cases[] = {
        {{0x41, 0, 0, 0}, 4, 0, 0x41},
        {{0xFF, 0xFE, 0, 0}, 4, 0, 0xFFFFFFFF}, // a mark: consumed, no character
        {{0, 0, 0xFE, 0xFF}, 4, EILSEQ, 0},
        {{0xFE, 0xFF, 0, 0}, 4, EILSEQ, 0},
        {{0xFF, 0xFF, 0, 0}, 4, EILSEQ, 0},
        {{0x00, 0xD8, 0, 0}, 4, EILSEQ, 0},
        {{0xFF, 0xDF, 0, 0}, 4, EILSEQ, 0},
        {{0xFF, 0xD7, 0, 0}, 4, 0, 0xD7FF},
        {{0xFF, 0xFF, 0x10, 0}, 4, 0, 0x10FFFF},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 4, 0, 0x7FFFFFFF},
        {{0, 0, 0, 0x80}, 4, EILSEQ, 0},
        {{0x41, 0, 0}, 0, EINVAL, 0},
        {{0x41}, 0, EINVAL, 0},
    };
    for (const auto &c : cases) {
        st.error = 0;
        uint32_t inc = 0xDEADBEEF;
        EXPECT_EQ(read_ucs4_char(&st, c.in.data(), c.in.size(), &inc), c.ret) << hex(c.in);
        EXPECT_EQ(st.error, c.error) << hex(c.in);
        EXPECT_EQ(inc, c.error ? 0xDEADBEEFu : c.inc) << hex(c.in);
    }
}

using Ucs4Writer = ucs4_fixture;

TEST_F(Ucs4Writer, LittleEndianNoMarkEvenAfterReinit) {
    unsigned char buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(output_ucs4_char(&st, 0xAC00, buf, 3), 0);
    EXPECT_EQ(st.error, E2BIG);
    EXPECT_EQ(buf[0], 0xEE);
    st.error = 0;
    EXPECT_EQ(output_ucs4_char(&st, 0xAC00, buf, 4), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0x00, 0xAC, 0x00, 0x00}));
    EXPECT_EQ(buf[4], 0xEE);
    void *before = st.to_enc_udata;
    ASSERT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
    EXPECT_EQ(st.to_enc_udata, before) << "a second set-up must reuse the record";
    EXPECT_EQ(output_ucs4_char(&st, 0x41, buf, 4), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0x41, 0, 0, 0}));
    EXPECT_EQ(output_ucs4_char(&st, 0, buf, 8), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0, 0, 0, 0}));
}

TEST_F(Ucs4Writer, RecordFieldsAndUntouchedBits) {
    uint32_t w;
    std::memcpy(&w, st.to_enc_udata, 4);
    EXPECT_EQ(w & 0xFFF, 0u);
    w |= 0xABC00000u; // bits outside the three fields
    std::memcpy(st.to_enc_udata, &w, 4);
    unsigned char buf[4];
    ASSERT_EQ(output_ucs4_char(&st, 0x41, buf, 4), 4);
    std::memcpy(&w, st.to_enc_udata, 4);
    EXPECT_EQ(w, 0xABC00111u);
    ASSERT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
    std::memcpy(&w, st.to_enc_udata, 4);
    EXPECT_EQ(w, 0xABC00000u);
}

TEST(Ucs4Identity, DummyMappings) {
    const encoding_desc &d = ucs4le_desc;
    uint32_t u = 7;
    size_t len = 0;
    EXPECT_EQ(d.inc_to_ucs4(&u, &len, 0xFFFFFFFF), -1);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(d.inc_to_ucs4(&u, &len, 0x7FFFFFFF), 4);
    EXPECT_EQ(u, 0x7FFFFFFFu);
    EXPECT_EQ(len, 4u);
    const uint32_t two[2] = {0x10FFFF, 0x41};
    uint32_t inc = 0;
    EXPECT_EQ(d.ucs4_to_inc(&inc, two, 8), 4);
    EXPECT_EQ(inc, 0x10FFFFu);
}

} // namespace

namespace {

TEST(SharedHelpers, PackBigEndian) {
    const unsigned char b[5] = {0xB0, 0xA1, 0x12, 0x34, 0x56};
    EXPECT_EQ(mb_to_inc(b, 1), 0xB0u);
    EXPECT_EQ(mb_to_inc(b, 2), 0xB0A1u);
    EXPECT_EQ(mb_to_inc(b, 4), 0xB0A11234u);
}

TEST(SharedHelpersDeathTest, AssertionNamesExpressionFileAndFunction) {
    const unsigned char b[5] = {1, 2, 3, 4, 5};
    EXPECT_DEATH(mb_to_inc(b, 5), "len <= 4.*encodings/encoding_common.h, line [0-9]+.*mb_to_inc");
}

} // namespace
