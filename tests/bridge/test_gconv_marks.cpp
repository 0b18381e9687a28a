// The direct steps to the forms that begin with a byte-order mark (UTF-16,
// UTF-32, UNICODE) and to UTF-32LE: one step each, and call by call what the
// C library's own CP949 gives through its chain (where the mark goes, when
// a call that writes nothing leaves it for later, that a reset or the end
// of input makes it due again).
#include <gtest/gtest.h>
#include <gconv.h>

#include <string>
#include <vector>

#include "gconv_test_support.h"

namespace {

const std::string DATA = ICV_TEST_DATA_DIR;
constexpr size_t AMPLE = 1 << 16;
const char *const FORMS[] = {"UTF-16", "UTF-32", "UNICODE", "UTF-32LE", "UTF16", "UCS-2"};

// One act on a descriptor: a call over `in` with `room` bytes of output, or
// (with `flush`) the end-of-input call with output, or a reset.
struct act {
    enum { convert, flush, reset } kind;
    std::string in;
    size_t room = AMPLE;
};

// What each act did, as one string: compared whole, read only on failure.
std::string transcript(iconv_t cd, const std::vector<act> &acts) {
    std::string t;
    for (const act &a : acts) {
        std::string out(a.room, '\0'), in = a.in;
        char *ip = in.data(), *op = out.data();
        size_t il = in.size(), ol = a.room;
        errno = 0;
        size_t r = a.kind == act::convert ? iconv(cd, &ip, &il, &op, &ol)
                   : a.kind == act::flush ? iconv(cd, nullptr, nullptr, &op, &ol)
                                          : iconv(cd, nullptr, nullptr, nullptr, nullptr);
        t += std::to_string(static_cast<long>(r)) + " errno " +
             std::to_string(r == FAIL ? errno : 0) + " took " + std::to_string(in.size() - il) +
             " wrote " + hex(out.substr(0, a.room - ol)) + "\n";
    }
    return t;
}

TEST(GconvMarks, EachFormIsOneStep) {
    for (const char *to : FORMS) {
        glibc_cd cd(to, "MS-CP949");
        ASSERT_TRUE(cd.ok()) << to;
        EXPECT_EQ(reinterpret_cast<__gconv_t>(cd.get())->__nsteps, 1u) << to;
    }
}

TEST(GconvMarks, CallByCallAsTheCLibrarysOwnChain) {
    using A = act;
    const std::vector<std::vector<act>> scripts = {
        {{A::convert, ""}, {A::convert, "A"}, {A::convert, "\xB0\xA1"}},
        {{A::convert, "A"}, {A::reset, ""}, {A::convert, "A"}},
        {{A::convert, "A"}, {A::flush, ""}, {A::convert, "A"}},
        {{A::flush, ""}, {A::convert, "A"}},
        {{A::convert, "A", 1}, {A::convert, "A", 2}, {A::convert, "A", 3}, {A::convert, "A"}},
        {{A::convert, "\xB0\xA1", 3}, {A::convert, "\xB0\xA1", 5}, {A::convert, "\xB0\xA1"}},
        {{A::convert, "\xFF\xFF"}, {A::convert, "A"}},
        {{A::convert, "\xB0"}, {A::convert, "A\xB0"}, {A::convert, "A"}},
        {{A::convert, "A\xFF\xFF"}, {A::convert, "A"}},
    };
    for (const char *to : FORMS)
        for (const std::string suffix : {"", "//IGNORE"}) {
            const std::string name = to + suffix;
            glibc_cd ours(name.c_str(), "MS-CP949"), theirs(name.c_str(), "CP949");
            for (const std::vector<act> &s : scripts)
                EXPECT_EQ(transcript(ours.get(), s), transcript(theirs.get(), s)) << name;
        }
}

// On whole texts, in any pieces: the mark and then what the C library
// writes for our decoding.
TEST(GconvMarks, TextsInPiecesAreTheMarkAndTheCharacters) {
    const std::string sample = read_file(DATA + "/sample.txt");
    const std::string ucs4 = glibc_cd("UCS-4LE", "MS-CP949").once(sample, AMPLE).out;
    for (const char *to : FORMS) {
        glibc_cd cd(to, "MS-CP949");
        const std::string expected = glibc_cd(to, "UCS-4LE").once(ucs4, AMPLE).out;
        ASSERT_FALSE(expected.empty());
        for (size_t cut : {size_t{0}, size_t{1}, sample.size() / 2})
            for (size_t room : {4, 7, 64}) { // a UTF-32 character needs 4
                const call r = cd.stream(sample, cut, room);
                EXPECT_EQ(r.err, 0) << to << " room " << room;
                EXPECT_TRUE(r.out == expected) << to << " cut " << cut << " room " << room;
            }
    }
}

} // namespace
