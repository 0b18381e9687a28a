// The engine's use of every descriptor slot, through a stateful test
// encoding that fills them all (toggle_encoding.h): per-handle data on both
// sides, the save and restore hooks, the output reset and the wide slots.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encodings/UCS-4.h"
#include "generic_iconv/engine.h"
#include "test_support.h"
#include "toggle_encoding.h"

namespace {

using toggle_bound = icv::engine<icv::static_binding<toggle::desc, toggle::desc>>;

size_t bound(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return toggle_bound::convert(st, in, il, out, ol);
}

bytes b(const std::string &s) {
    return to_bytes(s);
}

// Expectations worked out by hand from the encoding's definition.
struct slot_case {
    const char *name;
    const encoding_desc *from, *to;
    bytes in;
    int flags;
    bytes out; // including the flush
};

const slot_case slot_cases[] = {
    // The set switch belongs to the next character and lasts; 0F goes back.
    {"source sets", &toggle::desc, &ucs4le_desc,
     b("a\x0E"
       "bc\x0F"
       "d"),
     0, ucs4le({0x61, 0x462, 0x463, 0x64})},
    {"target switches and resets", &ucs4le_desc, &toggle::desc,
     ucs4le({0x61, 0x462, 0x463, 0x64, 0x465}), 0,
     b("a\x0E"
       "bc\x0E"
       "d\x0E"
       "e\x0F")},
    {"round trip", &toggle::desc, &toggle::desc,
     b("\x0E"
       "ab\x0F"
       "c"),
     0,
     b("\x0E"
       "ab\x0E"
       "c")},
    // The hex form is set-0 text, so it begins with a switch after set 1.
    {"hex form after set 1", &toggle::desc, &toggle::desc,
     b("\x0E"
       "A\x80"),
     HEX_ILLEGAL,
     b("\x0E"
       "A\x0EIL--80")},
    {"unmapped in set 1", &toggle::desc, &toggle::desc,
     b("\x0E\x7F"
       "A"),
     REPLACE_ILLEGAL,
     b("?\x0E"
       "A\x0F")},
    // Restoration reads the source's three-character prefix.
    {"own prefix restores", &toggle::desc, &ucs4le_desc, b("xIL-41y"), RESTORE_HEX_ILLEGAL,
     bytes{0x78, 0, 0, 0, 0x41, 0x79, 0, 0, 0}},
    {"four-character prefix is text", &toggle::desc, &ucs4le_desc, b("IL--41"), RESTORE_HEX_ILLEGAL,
     ucs4le({'I', 'L', '-', '-', '4', '1'})},
};

void PrintTo(const slot_case &c, std::ostream *os) {
    *os << c.name;
}

class Slots : public ::testing::TestWithParam<slot_case> {};

TEST_P(Slots, OneCallAndFlush) {
    const slot_case &c = GetParam();
    for (convert_fn fn : {&_generic_iconv, &bound}) {
        if (fn == &bound && (c.from != &toggle::desc || c.to != &toggle::desc)) continue;
        state st(*c.from, *c.to, c.flags);
        const stream_result r = convert_streaming(st.get(), c.in, c.in.size() + 1, 256, true, fn);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(hex(r.out), hex(c.out)) << (fn == &bound ? "bound" : "general");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Slots, ::testing::ValuesIn(slot_cases), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Random text of the encoding: set switches, returns, letters of the hex
// forms, digits, illegal bytes and the unmapped byte.
bytes random_text(std::mt19937 &rng) {
    static const unsigned char alphabet[] = {0x0E, 0x0E, 0x0F, 'I', 'L',  '-',  'N',  '4',
                                             '1',  'a',  'x',  'b', 0x80, 0x7F, 0x00, 'F'};
    bytes in(rng() % 24);
    for (unsigned char &c : in)
        c = alphabet[rng() % sizeof alphabet];
    return in;
}

// Split the input anywhere, shrink the output anywhere: the same bytes and
// the same first error as one call, through both bindings.  Resuming after
// E2BIG or a cut-short character needs the source's restore hook; a
// character whose output is cut off after a switch needs the target's;
// restoration's read-ahead must leave the source's set as it found it.
TEST(SlotsProperty, SplitAnywhereSameBytes) {
    const int words[] = {0,
                         HEX_ILLEGAL,
                         DISCARD_ILLEGAL,
                         REPLACE_ILLEGAL,
                         RESTORE_HEX_ILLEGAL,
                         RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID | HEX_ILLEGAL};
    std::mt19937 rng(949);
    for (int round = 0; round < 3000; ++round) {
        const bytes in = random_text(rng);
        const int flags = words[rng() % std::size(words)];
        state ref(toggle::desc, toggle::desc, flags);
        const stream_result once =
            convert_streaming(ref.get(), in, in.size() + 1, 1024, true, _generic_iconv);
        const size_t chunk = 1 + rng() % 4, room = 1 + rng() % 8;
        for (convert_fn fn : {&_generic_iconv, &bound}) {
            state st(toggle::desc, toggle::desc, flags);
            const stream_result split = convert_streaming(st.get(), in, chunk, room, true, fn);
            ASSERT_EQ(hex(split.out), hex(once.out))
                << hex(in) << " flags " << flags << " chunk " << chunk << " room " << room;
            ASSERT_EQ(split.err, once.err) << hex(in);
            ASSERT_EQ(split.offset, once.offset) << hex(in);
        }
    }
}

// A reset re-initialises both sides' per-handle data: the source is back in
// set 0 and the target needs no switch for set 0.
TEST(SlotsReset, InitialisesBothSides) {
    state st(toggle::desc, toggle::desc);
    EXPECT_EQ(hex(convert_once(st.get(),
                               b("\x0E"
                                 "a"),
                               8)
                      .out),
              hex(b("\x0E"
                    "a")));
    char **no_output = nullptr;
    EXPECT_EQ(_generic_iconv(st.get(), nullptr, nullptr, no_output, nullptr), 0u);
    EXPECT_EQ(hex(convert_once(st.get(), b("a"), 8).out), hex(b("a")));
}

// The output reset fails for lack of room like any write, and succeeds
// once there is room; a second flush has nothing left to write.
TEST(SlotsReset, OutputResetNeedsRoom) {
    state st(ucs4le_desc, toggle::desc);
    ASSERT_EQ(convert_once(st.get(), ucs4le({0x461}), 8).out, b("\x0E"
                                                                "a"));
    const call_result full = flush(st.get(), 0);
    EXPECT_EQ(full.ret, FAIL);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(flush(st.get(), 4).out, b("\x0F"));
    EXPECT_TRUE(flush(st.get(), 4).out.empty());
}

// The wide slots replace the narrow ones on the side that asks for them.
TEST(SlotsWide, ReadAndWriteThroughTheWideSlots) {
    {
        state st(toggle::desc, toggle::desc);
        st->from_wchar = 1;
        const call_result r = convert_once(st.get(), bytes{0x61, 0x00, 0x62, 0x01}, 8);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(hex(r.out), hex(b("a\x0E"
                                    "b")));
    }
    {
        state st(toggle::desc, toggle::desc);
        st->to_wchar = 1;
        const call_result r = convert_once(st.get(),
                                           b("a\x0E"
                                             "b"),
                                           8);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(hex(r.out), hex(bytes{0x61, 0x00, 0x62, 0x01}));
        EXPECT_EQ(convert_once(st.get(), b("c"), 1).err, E2BIG) << "a wide unit is two bytes";
    }
}

} // namespace
