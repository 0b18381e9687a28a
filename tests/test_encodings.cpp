// The MS-CP949 and UCS-4 slot functions, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "support/cp949_oracle.h"
#include "test_support.h"

namespace {

// One input for read_cp949_char and what must come of it. ret is the number of bytes the character
// takes or, with EILSEQ, how many bytes are rejected; it is 0 with EINVAL, when the input ends
// inside a character.
struct read_case {
    bytes in;
    int ret;
    int error;
    uint32_t inc; // checked when error is 0
};

// Carries the table rows to TEST_P. The plain TEST cases called Cp949Reader do not use this class:
// googletest files the parameterised ones under Cases/Cp949Reader, so the two fixtures do not
// clash.
class Cp949Reader : public ::testing::TestWithParam<read_case> {};

TEST_P(Cp949Reader, ByteClasses) {
    const read_case &c = GetParam();
    iconv_state st{};
    // A marker no expected inc equals, so a write on a failing path shows up in the check below.
    uint32_t inc = 0xDEADBEEF;
    int r = read_cp949_char(&st, c.in.data(), c.in.size(), &inc);
    EXPECT_EQ(r, c.ret) << hex(c.in);
    EXPECT_EQ(st.error, c.error) << hex(c.in);
    if (c.error == 0)
        EXPECT_EQ(inc, c.inc) << hex(c.in);
    else
        EXPECT_EQ(inc, 0xDEADBEEFu) << "inc written on failure: " << hex(c.in);
}

// A good pair packs its lead byte into the high half, so B0 A1 gives 0xB0A1. A byte below 0x80 is
// complete by itself: 7F B0 reads one byte and leaves B0 for the next call. The rejected rows show
// how far a caller would step: 81 5B gives up only 81, so the ASCII byte is read again, while 81
// 80 gives up both.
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
        // Test names must be unique and hold only letters, digits and underscores, so each byte
        // becomes an x and two hex digits: B0 A1 is named xB0xA1. Two rows with the same input
        // would collide.
        std::string n;
        // Room for the x, two digits and the closing NUL.
        char part[4];
        for (unsigned char b : info.param.in) {
            std::snprintf(part, sizeof part, "x%02X", b);
            n.append(part);
        }
        return n;
    });

// Every input of one or two bytes: the length, error and inc the reader
// gives are the oracle's, and a failure leaves the inc alone.
TEST(Cp949Reader, AgreesWithTheOracle) {
    using cp949_oracle::next_char;
    // One byte gives 0x100 inputs and two bytes 0x10000. For two bytes, code is split with the
    // high byte first, so 0xB0A1 becomes B0 A1 and code itself is the inc expected of a full pair.
    for (size_t len : {1, 2}) {
        for (unsigned code = 0; code < (len == 1 ? 0x100u : 0x10000u); ++code) {
            const bytes in = len == 1 ? bytes{static_cast<unsigned char>(code)}
                                      : bytes{static_cast<unsigned char>(code >> 8),
                                              static_cast<unsigned char>(code)};
            const next_char want = cp949_oracle::next(in.data(), in.size());
            iconv_state st{};
            uint32_t inc = 0xDEADBEEF;
            const int r = read_cp949_char(&st, in.data(), in.size(), &inc);
            ASSERT_EQ(r, static_cast<int>(want.length)) << hex(in);
            // Only these two kinds are failures of the reader. A well-formed pair without a
            // character still reads with no error, because rejecting it is left to
            // cp949_inc_to_ucs4.
            if (want.kind == next_char::cut_short || want.kind == next_char::ill_formed) {
                ASSERT_EQ(st.error, want.kind == next_char::cut_short ? EINVAL : EILSEQ) << hex(in);
                ASSERT_EQ(inc, 0xDEADBEEFu) << "inc written on failure: " << hex(in);
            } else {
                ASSERT_EQ(st.error, 0) << hex(in);
                // With two bytes of input the character may still be just the first: 41 B0 has
                // code 0x41B0 but must give 0x41, so the expected value depends on the length and
                // not on the input size.
                ASSERT_EQ(inc, want.length == 1 ? in[0] : code) << hex(in);
            }
        }
    }
}

// The reader only ever reports into error. A stale E2BIG survives a good read, so a caller that
// judges a read by error must reset it beforehand.
TEST(Cp949Reader, NeverClearsError) {
    iconv_state st{};
    st.error = E2BIG;
    uint32_t inc;
    const unsigned char a = 0x41;
    EXPECT_EQ(read_cp949_char(&st, &a, 1, &inc), 1);
    EXPECT_EQ(st.error, E2BIG);
}

// Both user-defined rows hold 94 codes and follow each other in UCS-4: C9A1 to C9FE give F700 to
// F75D, and FEA1 continues at F75E, ending at F7BB for FEFE. The rows that return 0 include trails
// outside those ranges, such as C9A0 and C941, and single bytes from 0x80 up.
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
        // Neither 0 nor 4, so the last check can tell an untouched length from a written one.
        size_t len = 99;
        EXPECT_EQ(cp949_inc_to_ucs4(&u, &len, c.inc), c.ret) << std::hex << c.inc;
        EXPECT_EQ(u, c.ret ? c.ucs4 : 0xDEADBEEFu) << std::hex << c.inc;
        EXPECT_EQ(len, c.ret ? 4u : 99u) << std::hex << c.inc;
    }
}

// Every inc below 0x20000: ASCII maps to itself, a code the reader makes
// maps as the oracle says, and nothing else maps, except where the second
// byte is a user-defined lead byte, whose arithmetic the table above pins.
TEST(Cp949Mapping, EveryIncAgreesWithTheOracle) {
    SKIP_WITHOUT_CHARMAP();
    // The range goes past 0xFFFF on purpose. 0x1B0A1 has the lead and trail of B0A1 once masked,
    // but no reader result has that value, so want stays empty and the mapping must refuse it.
    for (uint32_t inc = 0; inc < 0x20000; ++inc) {
        const unsigned lead = (inc >> 8) & 0xFF, trail = inc & 0xFF;
        // Empty means that the mapping must return 0 and leave both outputs as they were.
        std::optional<uint32_t> want;
        if (inc < 0x80) {
            // ASCII has to be taken first, since a value such as 0x41 has a lead of 0 and would
            // otherwise be expected not to map.
            want = inc;
        } else if (inc <= 0xFFFF && lead >= 0x80 && cp949_oracle::trail_fits(lead, trail)) {
            want = cp949_oracle::pair_value(lead, trail);
        } else if (cp949_oracle::area_of(lead, 0xA1) == cp949_oracle::area::user_defined) {
            // Reached by values that are not well-formed codes but carry a user-defined lead in
            // bits 8 to 15, such as 0xC941 or 0x1C9A1. Proper codes of those rows were already
            // compared through the branch above.
            continue;
        }
        uint32_t u = 0xDEADBEEF;
        size_t len = 99;
        const int r = cp949_inc_to_ucs4(&u, &len, inc);
        ASSERT_EQ(r, want ? 4 : 0) << std::hex << inc;
        ASSERT_EQ(u, want.value_or(0xDEADBEEF)) << std::hex << inc;
        ASSERT_EQ(len, want ? 4u : 99u) << std::hex << inc;
    }
    // Two of these end in B0A1, which maps to U+AC00 by itself. The return of 0 shows that the
    // upper bits are not cut off before the lookup.
    for (uint32_t inc : {0x1B0A1u, 0xFFFFFFFFu, 0x8000B0A1u}) {
        uint32_t u;
        size_t len;
        EXPECT_EQ(cp949_inc_to_ucs4(&u, &len, inc), 0) << std::hex << inc;
    }
}

// The two directions are not mirror images: B0A1 maps to U+AC00, yet U+AC00 has no way back here,
// and neither has U+0000, although inc 0 maps to it. F7BC is the first value after the last
// user-defined code.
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
}

// Every value up to U+10FFFF and a few beyond: only ASCII without NUL and
// the user-defined rows have a CP949 code, and those are the oracle's.
TEST(Cp949Mapping, ReverseAgreesWithTheOracle) {
    // The index is the value, so this covers U+0000 to U+10FFFF, surrogates included.
    std::vector<uint32_t> values(0x110000);
    for (uint32_t v = 0; v < values.size(); ++v)
        values[v] = v;
    values.insert(values.end(), {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xC9A1u + 0x10000u});
    for (uint32_t v : values) {
        std::optional<uint32_t> want = cp949_oracle::user_code(v);
        // NUL is excluded because the reverse mapping returns 0 for it, unlike the other ASCII
        // values, which map to themselves.
        if (v != 0 && cp949_oracle::kAscii.holds(v)) want = v;
        uint32_t inc = 0xDEADBEEF;
        ASSERT_EQ(ucs4_to_cp949_inc(&inc, &v, 4), want ? 4 : 0) << std::hex << v;
        ASSERT_EQ(inc, want.value_or(0xDEADBEEF)) << std::hex << v;
    }
}

// The writer puts out the significant bytes of inc, high byte first, and derives the count from
// the value: 0x123456 takes three bytes and 0x01000000 takes four, its zero bytes included. Zero
// still takes one byte. When the room is smaller than that count, nothing is written and the error
// is E2BIG.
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
        // The fill byte appears in no expected output, so it shows where writing stopped.
        std::memset(buf, 0xEE, sizeof buf);
        int r = output_cp949_char(&st, c.inc, buf, c.room);
        if (c.out.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(st.error, E2BIG);
            EXPECT_EQ(buf[0], 0xEE);
        } else {
            EXPECT_EQ(r, static_cast<int>(c.out.size()));
            EXPECT_EQ(bytes(buf, buf + r), c.out);
            // The first byte after the output must be untouched. The longest output is four bytes,
            // so this index stays inside buf.
            EXPECT_EQ(buf[r], 0xEE);
        }
    }
}

TEST(HexDigits, BothDescriptors) {
    for (const encoding_desc *d : {&cp949_desc, &ucs4le_desc}) {
        // Going past 0xFF catches a digit test that looks at the low byte only: 0x141 ends in
        // 0x41, the letter A, and must still give -1.
        for (uint32_t c = 0; c < 0x200; ++c) {
            int want = -1;
            if (c >= '0' && c <= '9') want = static_cast<int>(c - '0');
            if (c >= 'A' && c <= 'F') want = static_cast<int>(c - 'A' + 10);
            if (c >= 'a' && c <= 'f') want = static_cast<int>(c - 'a' + 10);
            ASSERT_EQ(d->hex_to_int(c), want) << c;
        }
        EXPECT_EQ(d->hex_to_int(0xFFFFFFFF), -1);
        // The same check for a cut to 16 bits, which would leave 0x41.
        EXPECT_EQ(d->hex_to_int(0x10041), -1);
    }
}

// A UCS-4 state with fresh byte-order records on both sides.
struct ucs4_fixture : ::testing::Test {
    // Starts zeroed, so if a set-up step fails, TearDown passes null to free, which ignores it.
    iconv_state st{};
    void SetUp() override {
        ASSERT_EQ(init_unicode_udata(&st.from_enc_udata), 1);
        ASSERT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
    }
    void TearDown() override {
        // The state owns both records, and they are released with free. One call for each is
        // enough even after a test repeats the set-up, because that keeps the same record.
        std::free(st.from_enc_udata);
        std::free(st.to_enc_udata);
    }
};

using Ucs4Reader = ucs4_fixture;

// Units are little-endian: FF FF 10 00 is 0x10FFFF. Surrogates, 0xFFFE and 0xFFFF are rejected as
// whole units of four bytes, while values beyond Unicode pass up to 0x7FFFFFFF. Fewer than four
// bytes is EINVAL with nothing taken.
TEST_F(Ucs4Reader, ValuesMarksAndErrors) {
    struct {
        bytes in;
        int ret;
        int error;
        uint32_t inc;
    } cases[] = {
        {{0x41, 0, 0, 0}, 4, 0, 0x41},
        {{0xFF, 0xFE, 0, 0}, 4, 0, 0xFEFF}, // after the first unit, a character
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
    // All cases share one state, and their order matters. The first one reads 0x41 and so uses up
    // the position where a byte-order mark would count as a mark; only then does FF FE 00 00 read
    // as the character 0xFEFF.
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
    // Three bytes cannot hold a unit of four, so the call must fail without writing a part of it.
    EXPECT_EQ(output_ucs4_char(&st, 0xAC00, buf, 3), 0);
    EXPECT_EQ(st.error, E2BIG);
    EXPECT_EQ(buf[0], 0xEE);
    st.error = 0;
    EXPECT_EQ(output_ucs4_char(&st, 0xAC00, buf, 4), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0x00, 0xAC, 0x00, 0x00}));
    EXPECT_EQ(buf[4], 0xEE);
    void *before = st.to_enc_udata;
    // Setting up again must neither replace the record, which would leak the first one, nor make
    // the next write begin with a mark.
    ASSERT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
    EXPECT_EQ(st.to_enc_udata, before) << "a second set-up must reuse the record";
    EXPECT_EQ(output_ucs4_char(&st, 0x41, buf, 4), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0x41, 0, 0, 0}));
    // Eight bytes would hold a mark and a unit, so a return of 4 shows that no mark was added, not
    // that it lacked room.
    EXPECT_EQ(output_ucs4_char(&st, 0, buf, 8), 4);
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{0, 0, 0, 0}));
}

// These slots pass values through unchanged. Failure of inc_to_ucs4 is -1 here, where the CP949
// mapping returns 0, and it leaves the output at 7.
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
    // The length is in bytes and offers two values. The return of 4 says that only the first was
    // used.
    EXPECT_EQ(d.ucs4_to_inc(&inc, two, 8), 4);
    EXPECT_EQ(inc, 0x10FFFFu);
}

} // namespace

namespace {

// The first byte ends up highest, whatever the byte order of the machine: B0 A1 12 34 becomes
// 0xB0A11234.
TEST(SharedHelpers, PackBigEndian) {
    const unsigned char b[5] = {0xB0, 0xA1, 0x12, 0x34, 0x56};
    EXPECT_EQ(mb_to_inc(b, 1), 0xB0u);
    EXPECT_EQ(mb_to_inc(b, 2), 0xB0A1u);
    EXPECT_EQ(mb_to_inc(b, 4), 0xB0A11234u);
}

// Five bytes do not fit in a 32-bit inc, so the helper must abort. EXPECT_DEATH runs the call in a
// child process and matches its error output, so moving or renaming the helper, or rewording its
// condition, means changing this pattern too.
TEST(SharedHelpersDeathTest, AssertionNamesExpressionFileAndFunction) {
    const unsigned char b[5] = {1, 2, 3, 4, 5};
    EXPECT_DEATH(mb_to_inc(b, 5), "len <= 4.*encodings/encoding_common.h, line [0-9]+.*mb_to_inc");
}

} // namespace
