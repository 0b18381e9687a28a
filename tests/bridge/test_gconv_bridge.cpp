// The bridge as programs meet it: through the C library's iconv(3), with
// GCONV_PATH naming the build tree.  Oracles: our host layer over the
// module, the bundled UTF-8 sample, the C library's own CP949 converter for
// its conventions, and properties (splitting, threads).
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gconv_test_support.h"
#include "icv_host.h"

namespace {

const std::string DATA = ICV_TEST_DATA_DIR;
constexpr size_t AMPLE = 1 << 16;

std::string ucs4le(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps)
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(c >> (8 * i));
    return s;
}

// Inputs that mix what CP949 text holds with damage of every kind.
std::vector<std::string> generated_inputs() {
    std::vector<std::string> v;
    std::mt19937 rng(949);
    const unsigned char pool[] = {0x41, 0x0A, 0x00, 0x80, 0x81, 0xA1, 0xB0, 0xA2, 0xE6,
                                  0xC9, 0xFE, 0xFF, 0x20, 0x5A, 0x7A, 0xC8, 0xFD, 0x61};
    for (int n = 0; n < 300; ++n) {
        std::string s;
        const size_t len = 1 + rng() % 40;
        for (size_t i = 0; i < len; ++i)
            s += static_cast<char>(rng() % 3 == 0 ? rng() % 256 : pool[rng() % sizeof pool]);
        v.push_back(s);
    }
    return v;
}

std::vector<std::string> corpus() {
    return {read_file(DATA + "/sample.txt"), read_file(DATA + "/host/korean-cp949.txt")};
}

TEST(GconvBridge, GconvPathIsWhatFindsIt) {
    // The environment of this test names the build tree; without it the C
    // library has no MS-CP949.
    ASSERT_NE(std::getenv("GCONV_PATH"), nullptr);
    glibc_cd cd("UTF-8", "MS-CP949");
    ASSERT_TRUE(cd.ok()) << "errno " << cd.open_errno();
}

TEST(GconvBridge, SampleDecodesToTheBundledUtf8AndBack) {
    const std::string cp949 = read_file(DATA + "/sample.txt");
    const std::string utf8 = read_file(DATA + "/sample.utf8.txt");
    glibc_cd dec("UTF-8", "MS-CP949"), enc("MS-CP949", "UTF-8");
    call d = dec.once(cp949, AMPLE), e = enc.once(utf8, AMPLE);
    EXPECT_EQ(d.ret, 0u);
    EXPECT_EQ(d.out, utf8);
    EXPECT_EQ(e.ret, 0u);
    EXPECT_EQ(e.out, cp949);
}

// Byte for byte our host layer's result: output, errno and where the input
// stopped, on the corpus and on damaged inputs, with and without //IGNORE.
TEST(GconvBridge, DecodingEqualsTheHostLayer) {
    glibc_cd plain("UCS-4LE", "MS-CP949"), ignore("UCS-4LE//IGNORE", "MS-CP949");
    // WCHAR_T is the pivot form itself here: our step is then the last one.
    glibc_cd last("WCHAR_T", "MS-CP949");
    // The direct steps, judged by the C library re-encoding the host
    // layer's result.
    const char *direct[] = {"UTF-8", "UTF-16LE", "UTF-16BE"};
    std::vector<std::string> inputs = corpus();
    for (const std::string &s : generated_inputs())
        inputs.push_back(s);
    size_t failures = 0;
    for (const std::string &in : inputs) {
        SCOPED_TRACE(hex(in.substr(0, 48)));
        call ours = plain.once(in, AMPLE), host = host_decode(in, 0);
        EXPECT_EQ(ours.out, host.out);
        EXPECT_EQ(ours.err, host.err);
        EXPECT_EQ(ours.consumed, host.consumed);
        failures += host.err != 0;
        if constexpr (std::endian::native == std::endian::little) {
            EXPECT_EQ(last.once(in, AMPLE).out, host.out);
        }
        for (const char *to : direct) {
            call d = glibc_cd(to, "MS-CP949").once(in, AMPLE);
            EXPECT_EQ(d.out, glibc_cd(to, "UCS-4LE").once(host.out, AMPLE).out) << to;
            EXPECT_EQ(d.consumed, host.consumed) << to;
        }
        call ours_ig = ignore.once(in, AMPLE), host_ig = host_decode(in, ICV_DISCARD_ILLEGAL);
        EXPECT_EQ(ours_ig.out, host_ig.out);
        EXPECT_EQ(ours_ig.consumed, host_ig.consumed);
    }
    EXPECT_GT(failures, 100u); // the damage is really there
}

// Both editions of the code page the bridge offers.
const char *const editions[] = {"MS-CP949", "WINDOWS-949"};

// Every two-byte combination, alone and followed by a letter.
TEST(GconvBridge, EveryPairEqualsTheHostLayer) {
    for (const char *from : editions) {
        SCOPED_TRACE(from);
        glibc_cd cd("UCS-4LE", from);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const std::string in = {static_cast<char>(lead), static_cast<char>(trail), 'x'};
                call ours = cd.once(in, AMPLE), host = host_decode(in, 0, from);
                ASSERT_EQ(ours.out, host.out) << hex(in);
                ASSERT_EQ(ours.err, host.err) << hex(in);
                ASSERT_EQ(ours.consumed, host.consumed) << hex(in);
            }
    }
}

// The encoder is the exact inverse of what the host layer decodes: every
// value it yields goes back to its code, every other value is illegal.
TEST(GconvBridge, EncodingInvertsTheHostLayersDecoding) {
    for (const char *edition : editions) {
        SCOPED_TRACE(edition);
        std::map<uint32_t, std::string> code_of;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
                const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
                call h = host_decode(pair, 0, edition);
                if (h.err == 0 && h.out.size() == 4) {
                    uint32_t v = 0;
                    for (int i = 3; i >= 0; --i)
                        v = v * 256 + static_cast<unsigned char>(h.out[i]);
                    code_of[v] = pair;
                }
            }
        for (uint32_t c = 1; c < 0x80; ++c)
            code_of[c] = std::string(1, static_cast<char>(c));
        ASSERT_GT(code_of.size(), 17000u);
        glibc_cd cd(edition, "UCS-4LE");
        for (uint32_t v = 1; v < 0x30000; ++v) {
            if (v >= 0xD800 && v < 0xE000) continue; // not characters in any UCS-4 input
            call r = cd.once(ucs4le({v, 'z'}), AMPLE);
            auto it = code_of.find(v);
            if (it != code_of.end()) {
                ASSERT_EQ(r.ret, 0u) << std::hex << v;
                ASSERT_EQ(r.out, it->second + "z") << std::hex << v;
            } else {
                ASSERT_EQ(r.ret, FAIL) << std::hex << v;
                ASSERT_EQ(r.err, EILSEQ) << std::hex << v;
                ASSERT_EQ(r.consumed, 0u) << std::hex << v;
            }
        }
    }
}

struct outcome_case {
    const char *to, *from;
    std::string in;
    size_t room;
    int err; // 0: success
    size_t consumed;
    std::string out;
};

// The outcomes of the interface, each from the rules: a cut-short
// character stays unconsumed (EINVAL), an illegal one leaves the pointer at
// its first byte (EILSEQ), a full buffer stops before the character that
// does not fit (E2BIG).
TEST(GconvBridge, OutcomesLeaveThePointersAtTheCharacter) {
    const outcome_case cases[] = {
        {"UTF-8", "MS-CP949", "a\xB0", AMPLE, EINVAL, 1, "a"},
        {"UCS-4LE", "MS-CP949", "\xB0\xA1\xB0", AMPLE, EINVAL, 2, ucs4le({0xAC00})},
        {"UTF-8", "MS-CP949",
         "A\x81\x20"
         "B",
         AMPLE, EILSEQ, 1, "A"},
        {"UTF-8", "MS-CP949", "\xA2\xE6", AMPLE, EILSEQ, 0, ""},
        {"UTF-8", "MS-CP949", "a\xB0\xA1", 3, E2BIG, 1, "a"},
        {"UCS-4LE", "MS-CP949", "AB", 7, E2BIG, 1, ucs4le({'A'})},
        {"UTF-8", "MS-CP949", std::string("a\0b", 3), AMPLE, 0, 3, std::string("a\0b", 3)},
        {"UTF-8", "MS-CP949", "\xC9\xA1", AMPLE, 0, 2, "\xEF\x9C\x80"}, // U+F700
        // Through the C library's own ASCII step after ours: its refusal and
        // its full buffer leave our input at the character it stopped at.
        {"ASCII", "MS-CP949",
         "ab\xB0\xA1"
         "c",
         AMPLE, EILSEQ, 2, "ab"},
        {"ASCII", "MS-CP949", "abc", 2, E2BIG, 2, "ab"},
        {"MS-CP949", "UTF-8", "a\xEA\xB0\x80", AMPLE, 0, 4, "a\xB0\xA1"},
        {"MS-CP949", "UTF-8",
         "a\xE2\x82\xAC"
         "b",
         AMPLE, EILSEQ, 1, "a"}, // U+20AC
        {"MS-CP949", "UTF-8", "a\xEA\xB0", AMPLE, EINVAL, 1, "a"},
        {"MS-CP949", "UCS-4LE", ucs4le({'a', 0xFEFF}), AMPLE, EILSEQ, 4, "a"},
        {"MS-CP949", "UCS-4LE", ucs4le({0xAC00, 'b'}), 2, E2BIG, 4, "\xB0\xA1"},
        {"MS-CP949", "UCS-4LE", ucs4le({0xAC00, 'b'}) + "\x01", AMPLE, EINVAL, 8,
         "\xB0\xA1"
         "b"},
    };
    for (const outcome_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + hex(c.in));
        glibc_cd cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        call r = cd.once(c.in, c.room);
        EXPECT_EQ(r.ret, c.err == 0 ? 0 : FAIL);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.out, c.out);
    }
}

// Input cut at every byte, output at every size: the one-call result.
TEST(GconvBridge, AnySplitConvergesToOneCall) {
    const std::string cp949 = read_file(DATA + "/sample.txt");
    const std::string utf8 = read_file(DATA + "/sample.utf8.txt");
    const std::string damaged = "a\xB0\xA1\xFF\xFF"
                                "b\xC9\xA1\x81\x20\xB0\xA1"
                                "c";
    struct split_case {
        const char *to, *from;
        std::string in;
    } cases[] = {{"UTF-8", "MS-CP949", cp949},
                 {"UCS-2", "MS-CP949", cp949},
                 {"UCS-4BE", "MS-CP949", cp949}, // a chain through the pivot form
                 {"MS-CP949", "UTF-8", utf8},
                 {"UTF-8//IGNORE", "MS-CP949", damaged},
                 {"UCS-2//IGNORE", "MS-CP949", damaged},
                 {"UCS-4BE//IGNORE", "MS-CP949", damaged},
                 // The C library's loaded UTF-16 module first, then ours.
                 {"MS-CP949", "UTF-16", glibc_cd("UTF-16", "UTF-8").once(utf8, AMPLE).out}};
    for (const split_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        glibc_cd cd(c.to, c.from);
        // A call that skips input and then fills the output or meets a
        // cut-short character reports that rather than the skipping, so
        // under //IGNORE only the bytes must agree.
        const call whole = cd.stream(c.in, c.in.size(), AMPLE);
        ASSERT_FALSE(whole.out.empty());
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            call r = cd.stream(c.in, cut, AMPLE);
            ASSERT_EQ(r.out, whole.out) << "cut at " << cut;
            if (whole.err != EILSEQ) {
                ASSERT_EQ(r.err, whole.err) << "cut at " << cut;
            }
        }
        for (size_t room = 4; room <= 64; ++room) {
            call r = cd.stream(c.in, c.in.size(), room);
            ASSERT_EQ(r.out, whole.out) << "room " << room;
            if (whole.err != EILSEQ) {
                ASSERT_EQ(r.err, whole.err) << "room " << room;
            }
        }
    }
}

// //IGNORE and //TRANSLIT report as the C library's own CP949 converter
// does on the same input (its return value, errno and how far it got),
// while what is written stays ours.
TEST(GconvBridge, IgnoreAndTranslitFollowTheCLibrarysConventions) {
    struct convention_case {
        const char *suffix;
        bool encode;
        std::string in;
    } cases[] = {
        {"//IGNORE", false,
         "ab\xFF\xFF"
         "cd"},
        {"//IGNORE", false, "x\x81\x20y"},
        {"//IGNORE", false, "plain"},
        {"//IGNORE", false, "a\xB0"},
        {"", true,
         "a\xC3\xA9"
         "b"},
        {"//IGNORE", true,
         "a\xC3\xA9"
         "b"},
        {"//TRANSLIT", true,
         "a\xC3\xA9"
         "b"},
        {"//TRANSLIT", true, "\xF0\x9F\x98\x80!"},
        {"//TRANSLIT//IGNORE", true, "\xC3\xA9\xC3\xA9"},
    };
    for (const convention_case &c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + (c.encode ? " encode " : " decode ") + hex(c.in));
        const std::string ours_to =
            c.encode ? std::string("MS-CP949") + c.suffix : std::string("UTF-8") + c.suffix;
        const std::string theirs_to = c.encode ? std::string("CP949") + c.suffix : ours_to;
        glibc_cd ours(ours_to.c_str(), c.encode ? "UTF-8" : "MS-CP949");
        glibc_cd theirs(theirs_to.c_str(), c.encode ? "UTF-8" : "CP949");
        call a = ours.once(c.in, AMPLE), b = theirs.once(c.in, AMPLE);
        EXPECT_EQ(a.ret, b.ret);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.consumed, b.consumed);
        if (c.encode) {
            EXPECT_EQ(a.out, b.out); // both tables agree on these characters
        }
    }
}

// When the C library's step after ours skips what it cannot write
// (//IGNORE on ASCII), a call over more input than one of its buffers ends
// early with EILSEQ; its own CP949 chain does exactly the same.
TEST(GconvBridge, SkippingInTheNextStepEndsTheCallAsTheCLibrarysOwnChain) {
    std::string in;
    while (in.size() < 200000)
        in += "ab\xB0\xA1";
    call ours = glibc_cd("ASCII//IGNORE", "MS-CP949").once(in, 4 * in.size());
    call theirs = glibc_cd("ASCII//IGNORE", "CP949").once(in, 4 * in.size());
    EXPECT_EQ(ours.ret, theirs.ret);
    EXPECT_EQ(ours.err, theirs.err);
    EXPECT_EQ(ours.consumed, theirs.consumed);
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_GT(ours.consumed, 0u);
}

// The end-of-input and reset calls write nothing (neither side has shift
// states) and leave the descriptor as good as new.
TEST(GconvBridge, FlushAndResetWriteNothingAndKeepItUsable) {
    glibc_cd cd("UTF-8", "MS-CP949");
    const call first = cd.once("a\xB0\xA1", AMPLE);
    ASSERT_EQ(first.ret, 0u);
    char in[] = "\xB0\xA1", out[8], *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    ASSERT_EQ(iconv(cd.get(), &ip, &il, &op, &ol), 0u);
    op = out;
    ol = sizeof out;
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(op, out);
    EXPECT_EQ(ol, sizeof out);
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(cd.once("a\xB0\xA1", AMPLE).out, first.out);
}

TEST(GconvBridge, SuccessLeavesErrnoAsTheCLibraryDoes) {
    for (const char *from : {"MS-CP949", "CP949"}) {
        glibc_cd cd("UTF-8", from);
        char in[] = "\xB0\xA1", out[8], *ip = in, *op = out;
        size_t il = 2, ol = sizeof out;
        errno = ENOENT;
        EXPECT_EQ(iconv(cd.get(), &ip, &il, &op, &ol), 0u) << from;
        EXPECT_EQ(errno, ENOENT) << from;
    }
}

// Each descriptor keeps its own conversion: two threads converting
// different texts in small pieces get what one call gives.
TEST(GconvBridge, DescriptorsOnTwoThreadsDoNotInterfere) {
    const std::string texts[2] = {read_file(DATA + "/sample.txt"),
                                  read_file(DATA + "/host/korean-cp949.txt")};
    std::string expected[2];
    for (int i = 0; i < 2; ++i)
        expected[i] = glibc_cd("UTF-8", "MS-CP949").once(texts[i], AMPLE).out;
    ASSERT_NE(expected[0], expected[1]);
    bool same[2] = {true, true};
    auto worker = [&](int i) {
        glibc_cd cd("UTF-8", "MS-CP949");
        for (int round = 0; round < 60; ++round) {
            call r = cd.stream(texts[i], (round * 7) % texts[i].size(), 5 + round % 11);
            same[i] = same[i] && r.err == 0 && r.out == expected[i];
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

// A chain that goes on into a module the C library loaded itself (stateful
// ones among them, which write a header or shift sequences and need the
// end-of-input call) gives what the README's two steps give: ours to
// UTF-8, then the C library from UTF-8; in one call and fed in pieces.
TEST(GconvBridge, ChainIntoALoadedModuleEqualsTwoSteps) {
    const std::string sample = read_file(DATA + "/sample.txt");
    const std::string damaged = "ab\xFF\xFF"
                                "c";
    size_t converted = 0;
    for (const char *to : {"ISO-8859-2", "EUC-KR", "ISO-2022-KR", "JOHAB", "UTF-7", "UTF-16",
                           "UTF-32", "UNICODE", "IBM933"}) {
        SCOPED_TRACE(to);
        glibc_cd cd(to, "MS-CP949"), via(to, "UTF-8");
        ASSERT_TRUE(cd.ok() && via.ok());
        for (const std::string &in : corpus()) {
            const call utf8 = glibc_cd("UTF-8", "MS-CP949").once(in, AMPLE);
            ASSERT_EQ(utf8.err, 0);
            const call two = via.stream(utf8.out, utf8.out.size(), AMPLE);
            const call one = cd.stream(in, in.size(), AMPLE);
            EXPECT_EQ(one.out, two.out);
            EXPECT_EQ(one.err, two.err);
            converted += two.err == 0;
            // With the end-of-input call, which ends a shifted run.
            EXPECT_EQ(peer_convert(to, "MS-CP949", in), peer_convert(to, "UTF-8", utf8.out));
            for (size_t room : {5, 16, 33}) {
                EXPECT_EQ(cd.stream(in, in.size() / 3, room).out, one.out) << "room " << room;
            }
        }
        // Damage stops at the same byte as on its own.
        const call bad = cd.once(damaged, AMPLE);
        EXPECT_EQ(bad.err, EILSEQ);
        EXPECT_EQ(bad.consumed, 2u);
        EXPECT_EQ(cd.once("a\xB0", AMPLE).err, EINVAL);
    }
    EXPECT_GT(converted, 8u); // most targets take the whole text
}

// Our names and aliases reach our module; the C library's CP949 and UHC
// stay its own (it maps A2E6 to the euro sign, MS-CP949 does not; it
// rejects the user-defined rows, WINDOWS-949 reads them).
TEST(GconvBridge, NamesDoNotTakeOverTheCLibrarysOwn) {
    for (const char *name : {"MS-CP949", "MS_CP949", "ICV-MS-CP949", "ms-cp949"}) {
        glibc_cd cd("UTF-8", name);
        ASSERT_TRUE(cd.ok()) << name;
        EXPECT_EQ(cd.once("\xA2\xE6", AMPLE).err, EILSEQ) << name;
    }
    // WINDOWS-949 reads the euro sign too, and the user-defined row C9,
    // which the C library's CP949 rejects.
    for (const char *name : {"WINDOWS-949", "WINDOWS_949", "ICV-WINDOWS-949", "windows-949"}) {
        glibc_cd cd("UTF-8", name);
        ASSERT_TRUE(cd.ok()) << name;
        EXPECT_EQ(cd.once("\xA2\xE6\xC9\xA1", AMPLE).out, "\xE2\x82\xAC\xEE\x80\x80") << name;
    }
    for (const char *name : {"CP949", "UHC", "MSCP949"}) {
        glibc_cd cd("UTF-8", name);
        ASSERT_TRUE(cd.ok()) << name;
        EXPECT_EQ(cd.once("\xA2\xE6", AMPLE).out, "\xE2\x82\xAC") << name;
        EXPECT_EQ(cd.once("\xC9\xA1", AMPLE).err, EILSEQ) << name;
    }
}

} // namespace
