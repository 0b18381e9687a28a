// WINDOWS-949 against its peers on every pair of bytes: Python's cp949, the
// C library's CP949 and ICU's windows-949 each decode the 65,536 two-byte
// inputs, and each outcome (the characters, then where decoding stopped and
// why) is compared with the module's.  Where a peer reads a pair otherwise,
// the table below says so and why; it is checked pair by pair, so that it
// cannot go stale, and every row must still be a difference.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/module_list.h"
#include "support/python_peer.h"
#include "test_support.h"

#if ICV_TEST_HAVE_ICU
#include <unicode/ucnv.h>
#endif

namespace {

constexpr size_t kPairs = 0x10000;

// "AC00 0041" for characters, then "!k" where input became illegal at byte
// k or "~k" where it was cut short at byte k.
std::string outcome(const std::vector<uint32_t> &chars, int stop, bool cut) {
    std::string s;
    char buf[16];
    for (uint32_t c : chars) {
        std::snprintf(buf, sizeof buf, "%s%04X", s.empty() ? "" : " ", c);
        s += buf;
    }
    if (stop >= 0) {
        std::snprintf(buf, sizeof buf, "%s%c%d", s.empty() ? "" : " ", cut ? '~' : '!', stop);
        s += buf;
    }
    return s;
}

std::vector<uint32_t> ucs4le_values(const bytes &b) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        v.push_back(uint32_t{b[i]} | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t{b[i + 3]} << 24);
    return v;
}

bytes pair_bytes(size_t p) {
    return {static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
}

std::vector<std::string> ours() {
    const loaded_module *mod = nullptr;
    for (const loaded_module *m : modules_from("WINDOWS-949"))
        if (m->to == "UCS-4LE") mod = m;
    if (mod == nullptr) return {};
    std::vector<std::string> out(kPairs);
    iconv_state *cd = mod->open_attr(0, nullptr);
    for (size_t p = 0; p < kPairs; ++p) {
        const call_result r = convert_once(cd, pair_bytes(p), 16, mod->iconv);
        const bool failed = r.ret == static_cast<size_t>(-1);
        out[p] = outcome(ucs4le_values(r.out), failed ? static_cast<int>(r.consumed) : -1,
                         failed && r.err == EINVAL);
        if (failed) flush(cd, 16, mod->iconv);
    }
    mod->close(cd);
    return out;
}

std::vector<std::string> glibc() {
    iconv_t cd = iconv_open("UCS-4LE", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::vector<std::string> out(kPairs);
    for (size_t p = 0; p < kPairs; ++p) {
        bytes in = pair_bytes(p), o(16);
        char *ip = reinterpret_cast<char *>(in.data()), *op = reinterpret_cast<char *>(o.data());
        size_t il = in.size(), ol = o.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        o.resize(o.size() - ol);
        const bool failed = r == static_cast<size_t>(-1);
        out[p] = outcome(ucs4le_values(o), failed ? static_cast<int>(in.size() - il) : -1,
                         failed && err == EINVAL);
    }
    iconv_close(cd);
    return out;
}

std::vector<std::string> python() {
    const auto lines = python_lines(
        "for p in range(65536):\n"
        "    b = bytes([p >> 8, p & 255])\n"
        "    try:\n"
        "        s, stop = b.decode('cp949'), ''\n"
        "    except UnicodeDecodeError as e:\n"
        "        s = b[:e.start].decode('cp949')\n"
        "        stop = ('~' if e.reason.startswith('incomplete') else '!') + str(e.start)\n"
        "    print(' '.join(['%04X' % ord(c) for c in s] + ([stop] if stop else [])))\n");
    if (!lines || lines->size() != kPairs) return {};
    return *lines;
}

std::vector<std::string> icu() {
#if ICV_TEST_HAVE_ICU
    UErrorCode e = U_ZERO_ERROR;
    UConverter *u = ucnv_open("windows-949", &e);
    if (U_FAILURE(e)) return {};
    ucnv_setToUCallBack(u, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    std::vector<std::string> out(kPairs);
    for (size_t p = 0; p < kPairs; ++p) {
        const bytes in = pair_bytes(p);
        UChar units[8], *o = units;
        const char *s = reinterpret_cast<const char *>(in.data()), *begin = s;
        e = U_ZERO_ERROR;
        ucnv_reset(u);
        ucnv_toUnicode(u, &o, units + 8, &s, begin + in.size(), nullptr, true, &e);
        std::vector<uint32_t> chars(units, o); // every value here is below U+10000
        int stop = -1;
        if (U_FAILURE(e)) {
            char invalid[8];
            int8_t len = sizeof invalid;
            UErrorCode e2 = U_ZERO_ERROR;
            ucnv_getInvalidChars(u, invalid, &len, &e2);
            stop = static_cast<int>(s - begin) - len;
        }
        out[p] = outcome(chars, stop, e == U_TRUNCATED_CHAR_FOUND);
    }
    ucnv_close(u);
    return out;
#else
    return {};
#endif
}

enum peer_id { python_peer, glibc_peer, icu_peer };
const char *const peer_names[] = {"Python's cp949", "the C library's CP949", "ICU's windows-949"};

// Where a peer reads pairs otherwise: the pairs from `first` to `last`, every
// `stride`-th, what the module gives the first of them and what the peer
// does.  `ours` of "E000+" counts on by one per pair, as the user-defined
// rows do.
struct difference {
    peer_id peer;
    uint32_t first, last, stride;
    const char *ours, *theirs, *why;
};
const difference differences[] = {
    {python_peer, 0xC9A1, 0xC9FE, 1, "E000+", "!0",
     "the user-defined row C9: Windows maps it onto the Private Use Area from U+E000"},
    {python_peer, 0xFEA1, 0xFEFE, 1, "E05E+", "!0", "the user-defined row FE, after row C9"},
    {python_peer, 0x0080, 0x7F80, 0x100, "*", "*",
     "Python reports a last byte 0x80 as cut short; it begins no code"},
    {python_peer, 0x00FF, 0x7FFF, 0x100, "*", "*", "the same for a last byte 0xFF"},
    {glibc_peer, 0xA2E8, 0xA2E8, 1, "!0", "!2",
     "the C library consumes A2E8, which has no character, before it reports it"},
    {glibc_peer, 0xC9A1, 0xC9FE, 1, "E000+", "!0", "the user-defined row C9, as for Python"},
    {glibc_peer, 0xFEA1, 0xFEFE, 1, "E05E+", "!0", "the user-defined row FE, as for Python"},
    {glibc_peer, 0x00C9, 0x7FC9, 0x100, "*", "*",
     "a last byte C9 begins a user-defined code here, and none in the C library"},
    {glibc_peer, 0x00FE, 0x7FFE, 0x100, "*", "*", "the same for a last byte FE"},
    {icu_peer, 0x8000, 0x80FF, 1, "!0", "0080*",
     "ICU reads 0x80 as U+0080, a best fit: no code of the code page starts with 0x80"},
    {icu_peer, 0xFF00, 0xFFFF, 1, "!0", "F8F7*",
     "ICU reads 0xFF as U+F8F7, a best fit: no code of the code page starts with 0xFF"},
    {icu_peer, 0x0080, 0x7F80, 0x100, "*", "*", "the same for 0x80 after an ASCII byte"},
    {icu_peer, 0x00FF, 0x7FFF, 0x100, "*", "*", "the same for 0xFF after an ASCII byte"},
};

const difference *difference_at(peer_id peer, uint32_t p) {
    for (const difference &d : differences)
        if (d.peer == peer && p >= d.first && p <= d.last && (p - d.first) % d.stride == 0)
            return &d;
    return nullptr;
}

// Whether `got` is what a row's `want` says for the pair `offset` into it:
// "X+" counts on from X, "X*" is X followed by anything ("*" anything),
// else exactly.
bool as_listed(const std::string &want, uint32_t offset, const std::string &got) {
    if (!want.empty() && want.back() == '+') {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X",
                      static_cast<unsigned>(std::stoul(want, nullptr, 16) + offset));
        return got == buf;
    }
    if (!want.empty() && want.back() == '*')
        return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
    return got == want;
}

std::string show_pair(uint32_t p) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", p);
    return buf;
}

void compare_with(peer_id peer, const std::vector<std::string> &theirs) {
    static const std::vector<std::string> mine = ours();
    ASSERT_EQ(mine.size(), kPairs) << "no module WINDOWS-949%UCS-4LE";
    std::vector<size_t> hits(std::size(differences));
    size_t unlisted = 0;
    std::string report;
    for (uint32_t p = 0; p < kPairs; ++p) {
        const difference *d = difference_at(peer, p);
        if (d == nullptr) {
            if (mine[p] == theirs[p]) continue;
            if (++unlisted <= 20)
                report += show_pair(p) + ": ours " + mine[p] + ", theirs " + theirs[p] + "\n";
            continue;
        }
        ++hits[static_cast<size_t>(d - differences)];
        const uint32_t offset = (p - d->first) / d->stride;
        const bool ok = as_listed(d->ours, offset, mine[p]) &&
                        as_listed(d->theirs, offset, theirs[p]) && mine[p] != theirs[p];
        if (!ok)
            report += show_pair(p) + " (" + d->why + "): ours " + mine[p] + ", theirs " +
                      theirs[p] + "\n";
    }
    EXPECT_TRUE(report.empty()) << peer_names[peer] << ", " << unlisted
                                << " unlisted differences:\n"
                                << report;
    for (size_t i = 0; i < std::size(differences); ++i) {
        if (differences[i].peer != peer) continue;
        const difference &d = differences[i];
        EXPECT_EQ(hits[i], (d.last - d.first) / d.stride + 1u) << d.why;
    }
}

TEST(Windows949Peers, PythonDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = python();
    if (theirs.empty()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    compare_with(python_peer, theirs);
}

TEST(Windows949Peers, TheCLibraryDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = glibc();
    if (theirs.empty()) GTEST_SKIP() << "the C library has no CP949";
    compare_with(glibc_peer, theirs);
}

TEST(Windows949Peers, IcuDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = icu();
    if (theirs.empty()) GTEST_SKIP() << "built without ICU, or ICU has no windows-949";
    compare_with(icu_peer, theirs);
}

} // namespace
