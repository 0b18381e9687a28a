// WINDOWS-949 and EUC-KR against their peers on every pair of bytes:
// Python's codec, the C library's converter and (for WINDOWS-949) ICU's each
// decode the 65,536 two-byte inputs, and each outcome (the characters, then
// where decoding stopped and why) is compared with the module's.  Where a
// peer reads pairs otherwise, the table below says so and why; it is checked
// pair by pair, so that it cannot go stale, and every row must still be a
// difference.  The tests' model of each edition (support/cp949_oracle.h)
// is held to the same table, and to the module on every pair.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cp949_oracle.h"
#include "support/module_list.h"
#include "support/python_peer.h"
#include "support/reference_model.h"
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

std::vector<std::string> ours(const char *from) {
    const loaded_module *mod = nullptr;
    for (const loaded_module *m : modules_from(from))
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

// The same outcomes from the model of the encoding's edition; nothing
// without the charmap it is made of.
std::vector<std::string> modelled(const char *encoding) {
    if (!cp949_oracle::charmap_missing().empty()) return {};
    std::vector<std::string> out(kPairs);
    for (size_t p = 0; p < kPairs; ++p) {
        const model_result m =
            model(pair_bytes(p), 0, put_ucs4le, cp949_oracle::edition_of(encoding));
        out[p] = outcome(ucs4le_values(m.out), m.err != 0 ? static_cast<int>(m.consumed) : -1,
                         m.err == EINVAL);
    }
    return out;
}

std::vector<std::string> glibc(const char *name) {
    iconv_t cd = iconv_open("UCS-4LE", name);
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

std::vector<std::string> python(const std::string &codec) {
    const auto lines = python_lines(
        "codec = '" + codec +
        "'\n"
        "for p in range(65536):\n"
        "    b = bytes([p >> 8, p & 255])\n"
        "    try:\n"
        "        s, stop = b.decode(codec), ''\n"
        "    except UnicodeDecodeError as e:\n"
        "        s = b[:e.start].decode(codec)\n"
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

// Where a peer reads pairs otherwise: the pairs of lead bytes first_lead to
// last_lead by trail bytes first_trail to last_trail, what the module gives
// the first of them and what the peer does.  `ours` of "E000+" counts on by
// one per pair, as the user-defined rows do.
struct difference {
    const char *encoding;
    peer_id peer;
    uint32_t first_lead, last_lead, first_trail, last_trail;
    const char *ours, *theirs, *why;
};
const difference differences[] = {
    {"WINDOWS-949", python_peer, 0xC9, 0xC9, 0xA1, 0xFE, "E000+", "!0",
     "the user-defined row C9: Windows maps it onto the Private Use Area from U+E000"},
    {"WINDOWS-949", python_peer, 0xFE, 0xFE, 0xA1, 0xFE, "E05E+", "!0",
     "the user-defined row FE, after row C9"},
    {"WINDOWS-949", python_peer, 0x00, 0x7F, 0x80, 0x80, "*", "*",
     "Python reports a last byte 0x80 as cut short; it begins no code"},
    {"WINDOWS-949", python_peer, 0x00, 0x7F, 0xFF, 0xFF, "*", "*", "the same for a last byte 0xFF"},
    {"WINDOWS-949", glibc_peer, 0xA2, 0xA2, 0xE8, 0xE8, "!0", "!2",
     "the C library consumes A2E8, which has no character, before it reports it"},
    {"WINDOWS-949", glibc_peer, 0xC9, 0xC9, 0xA1, 0xFE, "E000+", "!0",
     "the user-defined row C9, as for Python"},
    {"WINDOWS-949", glibc_peer, 0xFE, 0xFE, 0xA1, 0xFE, "E05E+", "!0",
     "the user-defined row FE, as for Python"},
    {"WINDOWS-949", glibc_peer, 0x00, 0x7F, 0xC9, 0xC9, "*", "*",
     "a last byte C9 begins a user-defined code here, and none in the C library"},
    {"WINDOWS-949", glibc_peer, 0x00, 0x7F, 0xFE, 0xFE, "*", "*", "the same for a last byte FE"},
    {"WINDOWS-949", icu_peer, 0x80, 0x80, 0x00, 0xFF, "!0", "0080*",
     "ICU reads 0x80 as U+0080, a best fit: no code of the code page starts with 0x80"},
    {"WINDOWS-949", icu_peer, 0xFF, 0xFF, 0x00, 0xFF, "!0", "F8F7*",
     "ICU reads 0xFF as U+F8F7, a best fit: no code of the code page starts with 0xFF"},
    {"WINDOWS-949", icu_peer, 0x00, 0x7F, 0x80, 0x80, "*", "*",
     "the same for 0x80 after an ASCII byte"},
    {"WINDOWS-949", icu_peer, 0x00, 0x7F, 0xFF, 0xFF, "*", "*",
     "the same for 0xFF after an ASCII byte"},
    {"EUC-KR", python_peer, 0xA4, 0xA4, 0xD4, 0xD4, "3164", "~0",
     "Python reads A4D4, the Hangul filler, as the start of an eight-byte composed syllable"},
    {"EUC-KR", python_peer, 0x00, 0x7F, 0x80, 0xA0, "*", "*",
     "Python reports a last byte 80-A0 as cut short; it begins no KS X 1001 code"},
    {"EUC-KR", python_peer, 0x00, 0x7F, 0xFF, 0xFF, "*", "*", "the same for a last byte FF"},
    {"EUC-KR", glibc_peer, 0x80, 0x9F, 0x00, 0xFF, "!0", "00*",
     "the C library reads 80-9F as the C1 controls U+0080-U+009F, which KS X 1001 does not have"},
    {"EUC-KR", glibc_peer, 0x00, 0x7F, 0x80, 0x9F, "*", "*", "the same after an ASCII byte"},
    {"EUC-KR", glibc_peer, 0x00, 0x7F, 0xFF, 0xFF, "*", "*",
     "the C library reports a last byte FF as cut short; it begins no KS X 1001 code"},
    {"EUC-KR", glibc_peer, 0xA2, 0xA2, 0xE8, 0xE8, "!0", "327E",
     "KS X 1001:2002 added U+327E at A2E8; the code page this mapping is of has no character "
     "there"},
};

uint32_t pairs_in(const difference &d) {
    return (d.last_lead - d.first_lead + 1) * (d.last_trail - d.first_trail + 1);
}

// The row of a pair, and how far into the row it is.
const difference *difference_at(const std::string &encoding, peer_id peer, uint32_t p,
                                uint32_t *offset) {
    const uint32_t lead = p >> 8, trail = p & 0xFF;
    for (const difference &d : differences)
        if (d.encoding == encoding && d.peer == peer && lead >= d.first_lead &&
            lead <= d.last_lead && trail >= d.first_trail && trail <= d.last_trail) {
            *offset = (lead - d.first_lead) * (d.last_trail - d.first_trail + 1) +
                      (trail - d.first_trail);
            return &d;
        }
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

// `mine` (the module's outcomes, or the model's) against a peer's.
void compare_outcomes(const char *encoding, peer_id peer, const std::vector<std::string> &mine,
                      const std::vector<std::string> &theirs) {
    std::vector<size_t> hits(std::size(differences));
    size_t unlisted = 0;
    std::string report;
    for (uint32_t p = 0; p < kPairs; ++p) {
        uint32_t offset = 0;
        const difference *d = difference_at(encoding, peer, p, &offset);
        if (d == nullptr) {
            if (mine[p] == theirs[p]) continue;
            if (++unlisted <= 20)
                report += show_pair(p) + ": ours " + mine[p] + ", theirs " + theirs[p] + "\n";
            continue;
        }
        ++hits[static_cast<size_t>(d - differences)];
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
        if (differences[i].peer != peer || differences[i].encoding != std::string(encoding))
            continue;
        const difference &d = differences[i];
        EXPECT_EQ(hits[i], pairs_in(d)) << d.why;
    }
}

void compare_with(const char *encoding, peer_id peer, const std::vector<std::string> &theirs) {
    const std::vector<std::string> mine = ours(encoding);
    ASSERT_EQ(mine.size(), kPairs) << "no module " << encoding << "%UCS-4LE";
    {
        SCOPED_TRACE("the module");
        compare_outcomes(encoding, peer, mine, theirs);
    }
    const std::vector<std::string> model_outcomes = modelled(encoding);
    if (model_outcomes.empty()) return; // without the charmap, the module alone
    SCOPED_TRACE("the model");
    compare_outcomes(encoding, peer, model_outcomes, theirs);
}

TEST(Windows949Peers, PythonDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = python("cp949");
    if (theirs.empty()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    compare_with("WINDOWS-949", python_peer, theirs);
}

TEST(Windows949Peers, TheCLibraryDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = glibc("CP949");
    if (theirs.empty()) GTEST_SKIP() << "the C library has no CP949";
    compare_with("WINDOWS-949", glibc_peer, theirs);
}

TEST(Windows949Peers, IcuDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = icu();
    if (theirs.empty()) GTEST_SKIP() << "built without ICU, or ICU has no windows-949";
    compare_with("WINDOWS-949", icu_peer, theirs);
}

// EUC-KR, the strict KS X 1001 form, against the C library's and Python's.
TEST(EucKrPeers, PythonDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = python("euc_kr");
    if (theirs.empty()) GTEST_SKIP() << "python3 with the euc_kr codec is needed";
    compare_with("EUC-KR", python_peer, theirs);
}

TEST(EucKrPeers, TheCLibraryDiffersOnlyWhereListed) {
    const std::vector<std::string> theirs = glibc("EUC-KR");
    if (theirs.empty()) GTEST_SKIP() << "the C library has no EUC-KR";
    compare_with("EUC-KR", glibc_peer, theirs);
}

// The model of each edition reads every pair as its module does: the
// characters, and where and how the input stops.
TEST(Cp949Model, ReadsEveryPairAsTheModulesDo) {
    SKIP_WITHOUT_CHARMAP();
    for (const char *encoding : {"MS-CP949", "WINDOWS-949", "EUC-KR"}) {
        const std::vector<std::string> mine = ours(encoding), model_outcomes = modelled(encoding);
        ASSERT_EQ(mine.size(), kPairs) << "no module " << encoding << "%UCS-4LE";
        std::string report;
        size_t differ = 0;
        for (uint32_t p = 0; p < kPairs; ++p)
            if (mine[p] != model_outcomes[p] && ++differ <= 20)
                report +=
                    show_pair(p) + ": module " + mine[p] + ", model " + model_outcomes[p] + "\n";
        EXPECT_EQ(differ, 0u) << encoding << ":\n" << report;
    }
}

} // namespace
