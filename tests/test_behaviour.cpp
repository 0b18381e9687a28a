// Illegal and non-identical input, hex restoration, reset and flush.
#include <gtest/gtest.h>

#include <cerrno>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

namespace {

// Expected output: UCS-4LE units for text, raw bytes for restored ones.
bytes U(const char *ascii) {
    bytes b;
    for (const char *p = ascii; *p; ++p) {
        // The cast keeps a byte above 0x7F from being sign-extended into a huge code.
        bytes u = ucs4le({static_cast<unsigned char>(*p)});
        b.insert(b.end(), u.begin(), u.end());
    }
    return b;
}
bytes B(std::initializer_list<unsigned char> raw) {
    return bytes(raw);
}
// The text ends at its first zero byte, so input holding one must be built as bytes instead.
bytes in_of(const char *s) {
    return to_bytes(s);
}

// One call on a fresh handle and what it must leave. Where a byte escape is followed by a letter
// that is also a hex digit, such as B, the literal is split in two, or the letter would join the
// escape.
struct one_call {
    const char *name;
    const char *in;
    int flags;
    // Whether the input counts as a complete string, so that a character cut short at its end can
    // fall under the illegal-input bits.
    bool string_mode;
    size_t room;
    size_t ret;
    int err;
    bytes out;
    // Input bytes not consumed. A stop leaves the offending character unread: A 81 20 B stops
    // after the A with 3 left.
    size_t in_left;
};

// Illegal characters add nothing to the return value, even when replaced. A written hex form is
// six characters of four bytes, so two illegal bytes need 2 * 6 * 4 = 48 bytes of room, and 47
// must write none of them. A restored form is one raw byte whatever the target, which is why a
// room of 1 takes the restored 0x41 but not the A after it.
const one_call module_cases[] = {
    // Illegal input: rejected pairs, unmapped codes, cut-short characters.
    {"hex of a lead byte before ascii",
     "A\x81\x20"
     "B",
     HEX_ILLEGAL, false, 256, 0, 0, U("AIL--81 B"), 0},
    {"hex of a rejected pair", "A\x81\x80", HEX_ILLEGAL, false, 256, 0, 0, U("AIL--81IL--80"), 0},
    {"stop",
     "A\x81\x20"
     "B",
     0, false, 256, FAIL, EILSEQ, U("A"), 3},
    {"discard wins",
     "A\x81\x20"
     "B",
     DISCARD_ILLEGAL | REPLACE_ILLEGAL | HEX_ILLEGAL, false, 256, 0, 0, U("A B"), 0},
    {"replace before hex",
     "A\x81\x20"
     "B",
     REPLACE_ILLEGAL | HEX_ILLEGAL, false, 256, 0, 0, U("A? B"), 0},
    {"non id bit is not illegal",
     "A\x81\x20"
     "B",
     DISCARD_NON_ID | HEX_NON_ID, false, 256, FAIL, EILSEQ, U("A"), 3},
    {"byte that leads nothing", "\x80\x41", HEX_ILLEGAL, false, 256, 0, 0, U("IL--80A"), 0},
    {"unmapped hex", "\xA2\xE6", HEX_ILLEGAL, false, 256, 0, 0, U("IL--A2IL--E6"), 0},
    {"unmapped stop", "\xA2\xE6", 0, false, 256, FAIL, EILSEQ, {}, 2},
    {"unmapped replace", "\xA2\xE6", REPLACE_ILLEGAL, false, 256, 0, 0, U("?"), 0},
    {"discard keeps the newline",
     "\xB0\n"
     "A",
     DISCARD_ILLEGAL, false, 256, 0, 0, U("\nA"), 0},
    {"hex room short by one", "\x81\x80", HEX_ILLEGAL, false, 47, FAIL, E2BIG, {}, 2},
    {"hex room exact", "\x81\x80", HEX_ILLEGAL, false, 48, 0, 0, U("IL--81IL--80"), 0},
    {"two forms", "\x81\x80\x81\x80", HEX_ILLEGAL, false, 256, 0, 0, U("IL--81IL--80IL--81IL--80"),
     0},
    {"cut short outside string mode", "A\xB0", REPLACE_ILLEGAL, false, 256, FAIL, EINVAL, U("A"),
     1},
    {"string mode replace cut short", "A\xB0", REPLACE_ILLEGAL, true, 256, 0, 0, U("A?"), 0},
    {"string mode stop cut short", "A\xB0", 0, true, 256, FAIL, EINVAL, U("A"), 1},
    {"string mode hex cut short", "A\xB0", HEX_ILLEGAL, true, 256, 0, 0, U("AIL--B0"), 0},
    {"illegal after a mapped pair", "\xB0\xA1\x81\xFF", HEX_ILLEGAL, false, 256, 0, 0,
     ucs4le({0xAC00}) + U("IL--81IL--FF"), 0},
    // Hex restoration.
    {"restore", "aIL--8Fb", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, U("a") + B({0x8F}) + U("b"), 0},
    {"lower-case digits", "IL--8f", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, B({0x8F}), 0},
    {"wrong restore bit", "IL--8F", RESTORE_HEX_NON_ID, false, 256, 0, 0, U("IL--8F"), 0},
    {"both prefixes", "NI--41IL--42", RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID, false, 256, 0, 0,
     B({0x41, 0x42}), 0},
    {"non id only", "NI--41IL--42", RESTORE_HEX_NON_ID, false, 256, 0, 0, B({0x41}) + U("IL--42"),
     0},
    {"bad digit", "IL--8G", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, U("IL--8G"), 0},
    {"prefix is case-sensitive", "il--41", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, U("il--41"), 0},
    {"short prefix", "IL-41", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, U("IL-41"), 0},
    {"restart after a false start", "IIL--41", RESTORE_HEX_ILLEGAL, false, 256, 0, 0,
     U("I") + B({0x41}), 0},
    {"two digits only", "IL--4142", RESTORE_HEX_ILLEGAL, false, 256, 0, 0, B({0x41}) + U("42"), 0},
    {"restored byte then no room", "IL--41A", RESTORE_HEX_ILLEGAL, false, 1, FAIL, E2BIG, B({0x41}),
     1},
    {"restore wins over hex", "IL--81", RESTORE_HEX_ILLEGAL | HEX_ILLEGAL, false, 256, 0, 0,
     B({0x81}), 0},
    {"restore any byte", "IL--00IL--FFIL--0a", RESTORE_HEX_ILLEGAL, false, 256, 0, 0,
     B({0x00, 0xFF, 0x0A}), 0},
    {"hangul inside a form", "IL-\xB0\xA1", RESTORE_HEX_ILLEGAL, false, 256, 0, 0,
     U("IL-") + ucs4le({0xAC00}), 0},
    {"illegal pair inside a form", "IL\x81\x80", RESTORE_HEX_ILLEGAL | HEX_ILLEGAL, false, 256, 0,
     0, U("ILIL--81IL--80"), 0},
    {"form then illegal", "IL--41\x81\x20", RESTORE_HEX_ILLEGAL, false, 256, FAIL, EILSEQ,
     B({0x41}), 2},
};

class OneCall : public ::testing::TestWithParam<one_call> {};

TEST_P(OneCall, Outcome) {
    const one_call &c = GetParam();
    iconv_state *cd = _icv_open_attr(c.flags, nullptr);
    // String mode is a field of the handle and must be set before the conversion.
    cd->via_iconvstr = c.string_mode;
    call_result r = convert_once(cd, in_of(c.in), c.room);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.err, c.err);
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.in_left, c.in_left);
    _icv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(Module, OneCall, ::testing::ValuesIn(module_cases),
                         [](const auto &info) { return readable_name(info.param.name); });

// Non-identical characters need a target that lacks some: CP949 as target
// maps only ASCII and the user-defined rows back.
struct non_id_case {
    // The input is held as bytes because UCS-4 text is full of zeros. The expected return value
    // counts the input bytes of the characters that the target lacks, not the characters; success
    // and fully consumed input are expected throughout.
    const char *name;
    const encoding_desc *from;
    bytes in;
    int flags;
    size_t room;
    size_t ret;
    bytes out;
};

// A value in UCS-4LE counts 4, so two discarded ones return 8, while a CP949 pair counts 2. Hex
// forms spell the input bytes in their own order: 0xAC00 arrives as 00 AC 00 00 and becomes four
// forms, 24 bytes in all.
const non_id_case non_id_cases[] = {
    {"default replacement", &ucs4le_desc, ucs4le({0x41, 0xAC00, 0x42}), 0, 64, 4, in_of("A?B")},
    {"discard counts", &ucs4le_desc, ucs4le({0xAC00, 0x4E00}), DISCARD_NON_ID, 64, 8, {}},
    {"hex of the input bytes", &ucs4le_desc, ucs4le({0xAC00}), HEX_NON_ID, 64, 4,
     in_of("NI--00NI--ACNI--00NI--00")},
    {"discard before hex", &ucs4le_desc, ucs4le({0xAC00}), DISCARD_NON_ID | HEX_NON_ID, 64, 4, {}},
    {"illegal bits do not apply", &ucs4le_desc, ucs4le({0xAC00}),
     DISCARD_ILLEGAL | HEX_ILLEGAL | REPLACE_ILLEGAL, 64, 4, in_of("?")},
    {"no library: replacement", &ucs4le_desc, ucs4le({0xAC00}), TRANSLITERATE, 64, 4, in_of("?")},
    {"mappable values untouched", &ucs4le_desc, ucs4le({0xF700, 0x7A}), HEX_NON_ID, 64, 0,
     B({0xC9, 0xA1, 0x7A})},
    {"cp949 pair in hex", &cp949_desc, {0xB0, 0xA1}, HEX_NON_ID, 64, 2, in_of("NI--B0NI--A1")},
    {"cp949 counted in bytes", &cp949_desc, {0xB0, 0xA1, 0x41, 0xCA, 0xA1}, 0, 64, 4, in_of("?A?")},
};

class NonIdentical : public ::testing::TestWithParam<non_id_case> {};

TEST_P(NonIdentical, Outcome) {
    const non_id_case &c = GetParam();
    state st(*c.from, cp949_desc, c.flags);
    call_result r = convert_once(st.get(), c.in, c.room);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.in_left, 0u);
}

INSTANTIATE_TEST_SUITE_P(ReversePairs, NonIdentical, ::testing::ValuesIn(non_id_cases),
                         [](const auto &info) { return readable_name(info.param.name); });

TEST(NonIdentical, HexReplacementIsAllOrNothing) {
    state st(ucs4le_desc, cp949_desc, HEX_NON_ID);
    const bytes in = ucs4le({0x41, 0xAC00});
    // The A takes one byte and leaves 23, one short of the four forms' 24. The value must stay
    // unread, so that the next call can take it up with enough room.
    call_result r = convert_once(st.get(), in, 1 + 23);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, in_of("A")) << "a partial hex form was written";
    EXPECT_EQ(r.in_left, 4u);
    r = convert_once(st.get(), bytes(in.begin() + 4, in.end()), 24);
    EXPECT_EQ(r.ret, 4u);
    EXPECT_EQ(r.out, in_of("NI--00NI--ACNI--00NI--00"));
}

// Sequences of calls on one handle.
class Calls : public ::testing::Test {
  protected:
    void open(int flags) { cd_ = _icv_open_attr(flags, nullptr); }
    // Runs after a failed assertion too, so a test that returns early still closes its handle.
    void TearDown() override {
        if (cd_) _icv_close(cd_);
    }
    call_result conv(const char *in, size_t room) { return convert_once(cd_, in_of(in), room); }
    iconv_state *cd_ = nullptr;
};

TEST_F(Calls, SplitFormCompletesInTheNextCall) {
    open(RESTORE_HEX_ILLEGAL);
    // The x is settled and written, but "IL-" may be the start of a form, so it is consumed and
    // held in the handle. That is why no input is left although three characters are missing from
    // the output.
    call_result a = conv("xIL-", 100);
    EXPECT_EQ(a.ret, 0u);
    EXPECT_EQ(a.out, U("x"));
    EXPECT_EQ(a.in_left, 0u);
    EXPECT_EQ(cd_->pending_len, 3u);
    call_result b = conv("-41y", 100);
    EXPECT_EQ(b.ret, 0u);
    EXPECT_EQ(b.out, B({0x41}) + U("y"));
    EXPECT_EQ(cd_->pending_len, 0u);
}

TEST_F(Calls, FormStartingInsideOrRightAfterAFailedHeldForm) {
    // However the input is split, a form is found where one call finds it.
    struct {
        int flags;
        const char *first, *second;
        bytes out;
    } cases[] = {
        {RESTORE_HEX_ILLEGAL, "I", "IL--41", U("I") + B({0x41})},
        {RESTORE_HEX_ILLEGAL, "IL", "IL--41", U("IL") + B({0x41})},
        {RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID, "NI", "L--41", U("N") + B({0x41})},
        {RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID, "I", "NI--b0", U("I") + B({0xB0})},
        {RESTORE_HEX_NON_ID, "N", "NI--00x", U("N") + B({0x00}) + U("x")},
    };
    for (const auto &c : cases) {
        open(c.flags);
        call_result a = conv(c.first, 100), b = conv(c.second, 100);
        // The two outputs are joined because the test leaves open which call writes the held
        // characters.
        EXPECT_EQ(hex(a.out + b.out), hex(c.out)) << c.first << "|" << c.second;
        EXPECT_EQ(b.in_left, 0u);
        // The next round opens a new handle over this one, and the null keeps TearDown from
        // closing it twice.
        _icv_close(cd_);
        cd_ = nullptr;
    }
}

TEST_F(Calls, FormSplitOneCharacterPerCall) {
    open(RESTORE_HEX_ILLEGAL);
    bytes out;
    // Up to five characters are held across calls; the "e" is the sixth and completes the form.
    for (const char *piece : {"I", "L", "-", "-", "7", "e", "Z"}) {
        call_result r = conv(piece, 100);
        ASSERT_EQ(r.ret, 0u) << piece;
        ASSERT_EQ(r.in_left, 0u) << piece;
        out = out + r.out;
    }
    EXPECT_EQ(out, B({0x7E}) + U("Z"));
}

TEST_F(Calls, FailedFormIsWrittenAllOrNothing) {
    open(RESTORE_HEX_ILLEGAL);
    ASSERT_EQ(conv("IL-", 100).ret, 0u);
    // The x proves that "IL-" is no form, so its three characters are due and need 12 bytes. A
    // room of 8 would fit two of them, yet none may be written and the x must stay unread.
    call_result small = conv("x", 8);
    EXPECT_EQ(small.ret, FAIL);
    EXPECT_EQ(small.err, E2BIG);
    EXPECT_TRUE(small.out.empty());
    EXPECT_EQ(small.in_left, 1u);
    EXPECT_EQ(cd_->pending_len, 3u);
    call_result ok = conv("x", 16);
    EXPECT_EQ(ok.ret, 0u);
    EXPECT_EQ(ok.out, U("IL-x"));
}

TEST_F(Calls, PendingThenPendingCharactersAfterRoomRunsOut) {
    // The pending characters fit but the character after them does not.
    open(RESTORE_HEX_ILLEGAL);
    ASSERT_EQ(conv("IL-", 100).ret, 0u);
    // The room of 12 is just what the held characters need. They are written and gone from the
    // handle even though the call fails, so the retry below gives the syllable alone.
    call_result r = conv("\xB0\xA1", 12);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, U("IL-"));
    EXPECT_EQ(r.in_left, 2u);
    EXPECT_EQ(conv("\xB0\xA1", 4).out, ucs4le({0xAC00}));
}

TEST_F(Calls, FlushWritesPendingOnceAndOnlyWhenItFits) {
    open(RESTORE_HEX_ILLEGAL);
    call_result a = conv("IL-", 100);
    EXPECT_EQ(a.ret, 0u);
    EXPECT_TRUE(a.out.empty());
    EXPECT_EQ(a.in_left, 0u);
    // A failed flush must keep the held characters, or the retry with 12 bytes would have nothing
    // to write.
    call_result f = flush(cd_, 8);
    EXPECT_EQ(f.ret, FAIL);
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_TRUE(f.out.empty());
    EXPECT_EQ(f.out_left, 8u);
    f = flush(cd_, 12);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, U("IL-"));
    EXPECT_EQ(f.out_left, 0u);
    f = flush(cd_, 12);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_TRUE(f.out.empty());
}

TEST_F(Calls, ResetWithoutOutputKeepsPending) {
    open(RESTORE_HEX_ILLEGAL);
    ASSERT_EQ(conv("IL-", 100).ret, 0u);
    size_t il = 5;
    // A reset can lack an output in two ways, by a null pointer or by a pointer to a null one.
    // Both must succeed, leave the counts alone and keep the held characters for a later flush.
    EXPECT_EQ(_icv_iconv(cd_, nullptr, &il, nullptr, nullptr), 0u);
    char *null_out = nullptr;
    size_t ol = 10;
    EXPECT_EQ(_icv_iconv(cd_, nullptr, &il, &null_out, &ol), 0u);
    EXPECT_EQ(ol, 10u);
    EXPECT_EQ(il, 5u);
    EXPECT_EQ(flush(cd_, 100).out, U("IL-"));
}

TEST_F(Calls, PendingSurvivesRestoreBitsSwitchedOff) {
    // With restoration off the held characters wait for the flush, after the
    // text converted in between; nothing is lost.
    open(RESTORE_HEX_ILLEGAL);
    ASSERT_EQ(conv("IL-", 100).ret, 0u);
    int word = 0;
    ASSERT_EQ(_icv_iconvctl(cd_, CTL_SET_FLAGS, &word), 0);
    EXPECT_EQ(conv("AB", 100).out, U("AB"));
    EXPECT_EQ(flush(cd_, 100).out, U("IL-"));
}

TEST_F(Calls, PendingFormJudgedByTheNewBits) {
    open(RESTORE_HEX_ILLEGAL);
    ASSERT_EQ(conv("IL-", 100).ret, 0u);
    int word = RESTORE_HEX_NON_ID;
    ASSERT_EQ(_icv_iconvctl(cd_, CTL_SET_FLAGS, &word), 0);
    // One restoration bit is still on, so the held text is looked at again with the new input.
    // "IL-" cannot start an NI form and is written ahead of "-41" as plain text.
    EXPECT_EQ(conv("-41", 100).out, U("IL--41"));
}

TEST_F(Calls, FlushAfterFailedCallsSucceeds) {
    open(0);
    for (const char *in : {"\x81\x20", "AB"}) {
        // A room of 4 makes the two inputs fail differently: the first has an illegal byte, and
        // the second runs out of room after the A.
        conv(in, 4);
        errno = 0;
        call_result f = flush(cd_, 16);
        EXPECT_EQ(f.ret, 0u) << in;
        EXPECT_EQ(cd_->error, 0) << "a reset must not carry an earlier error";
    }
}

TEST_F(Calls, FlushWithNothingPendingTouchesNothing) {
    open(0);
    size_t il = 3;
    char buf[16], *op = buf;
    size_t ol = sizeof buf;
    // A value that no step here would set, to show that errno is left alone. The call is made
    // directly because the flush helper sets errno itself.
    errno = 4242;
    EXPECT_EQ(_icv_iconv(cd_, nullptr, &il, &op, &ol), 0u);
    EXPECT_EQ(op, buf);
    EXPECT_EQ(ol, sizeof buf);
    EXPECT_EQ(errno, 4242);
    EXPECT_EQ(il, 3u);
}

TEST_F(Calls, ResetKeepsTheByteOrderRecordAndWritesNoMarkAfter) {
    open(0);
    ASSERT_EQ(conv("A", 4).out, U("A"));
    void *record = cd_->to_enc_udata;
    // With nothing held, a reset needs no room at all.
    EXPECT_EQ(flush(cd_, 0).ret, 0u);
    EXPECT_EQ(cd_->to_enc_udata, record) << "a reset must reuse the record";
    // A mark after the reset would need 8 bytes of room.
    const call_result r = conv("A", 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, U("A")) << "no byte-order mark after a reset";
}

TEST_F(Calls, BehaviourWordReadPerCharacter) {
    open(0);
    EXPECT_EQ(conv("A\x81\x20", 100).err, EILSEQ);
    int word = HEX_ILLEGAL;
    ASSERT_EQ(_icv_iconvctl(cd_, CTL_SET_FLAGS, &word), 0);
    // The new word applies to the open handle from the next call on. The illegal part is the 0x81
    // alone, so the space after it is kept under both words.
    EXPECT_EQ(conv("\x81\x20", 100).out, U("IL--81 "));
    word = DISCARD_ILLEGAL;
    ASSERT_EQ(_icv_iconvctl(cd_, CTL_SET_FLAGS, &word), 0);
    EXPECT_EQ(conv("\x81\x20"
                   "B",
                   100)
                  .out,
              U(" B"));
}

} // namespace
