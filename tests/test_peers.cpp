// The module against two peers, the C library's CP949 converter and
// Python's cp949 codec: where the first error is, of which kind, and which
// characters survive when illegal input is dropped or replaced.  Random
// streams of valid codes with stray bytes inserted must agree with both; the
// places where this module differs on purpose are listed below, one case
// each, and checked against both peers so that the list cannot go stale.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "support/c_iconv.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

// What one converter makes of an input.  `kept`: the characters left when
// illegal input is dropped; `replaced`: with each illegal sequence (and a
// character cut short at the end) replaced by "?", empty where a peer has no
// such mode; `error_at`: offset of the first error, -1 for none; `kind`:
// 'i' illegal, 'c' cut short by the end of the input, 'n' none.
struct view {
    std::u32string kept, replaced;
    long error_at;
    char kind;
    bool operator==(const view &) const = default;
};

std::string show(const std::u32string &s) {
    std::ostringstream o;
    for (char32_t c : s)
        o << (c >= 0x20 && c < 0x7F
                  ? std::string(1, static_cast<char>(c))
                  : (std::ostringstream() << "<U+" << std::hex << static_cast<uint32_t>(c) << ">")
                        .str());
    return o.str();
}

std::string show(const view &v) {
    return "kept \"" + show(v.kept) + "\" replaced \"" + show(v.replaced) + "\" error at " +
           std::to_string(v.error_at) + " kind " + v.kind;
}

std::u32string from_ucs4le(const bytes &b) {
    std::u32string s;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        s.push_back(static_cast<char32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                          static_cast<uint32_t>(b[i + 3]) << 24));
    return s;
}

size_t module_iconv(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

view ours(const bytes &in) {
    view v{{}, {}, -1, 'n'};
    iconv_state *cd = _icv_open_attr(0, nullptr);
    const call_result stop = convert_once(cd, in, 4 * in.size() + 4, module_iconv);
    _icv_close(cd);
    if (stop.ret == FAIL) {
        v.error_at = static_cast<long>(stop.consumed);
        v.kind = stop.err == EINVAL ? 'c' : 'i';
    }
    cd = _icv_open_attr(DISCARD_ILLEGAL, nullptr);
    v.kept = from_ucs4le(convert_once(cd, in, 4 * in.size() + 4, module_iconv).out);
    _icv_close(cd);
    // String mode replaces a character cut short at the end as well, as the
    // Python codec does.
    bytes out(4 * in.size() + 4);
    size_t il = in.size(), ol = out.size();
    _icv_iconvstr(reinterpret_cast<const char *>(in.data()), &il,
                  reinterpret_cast<char *>(out.data()), &ol, REPLACE_ILLEGAL);
    out.resize(out.size() - ol);
    v.replaced = from_ucs4le(out);
    return v;
}

// One iconv(3) call over all of `in`: the output, and the errno and offset
// at which it stopped (errno 0 when it did not).
bytes glibc_call(const char *to, const bytes &in, int &err, size_t &at) {
    const glibc_cd cd(to, "CP949");
    if (!cd.ok()) throw std::runtime_error("glibc lacks CP949");
    const call r = cd.once(std::string(in.begin(), in.end()), 4 * in.size() + 4);
    err = r.err;
    at = r.consumed;
    return bytes(r.out.begin(), r.out.end());
}

view glibc(const bytes &in) {
    view v{{}, {}, -1, 'n'};
    int err;
    size_t at;
    glibc_call("UCS-4LE", in, err, at);
    if (err != 0) {
        v.error_at = static_cast<long>(at);
        v.kind = err == EINVAL ? 'c' : 'i';
    }
    // With //IGNORE the C library skips illegal input itself, converts the
    // rest and reports EILSEQ (or EINVAL for a cut-short end) afterwards.
    v.kept = from_ucs4le(glibc_call("UCS-4LE//IGNORE", in, err, at));
    return v;
}

// Python's views of many inputs at once: one run over one input per line.
// Empty when python3 cannot be run.
std::vector<view> python(const std::vector<bytes> &inputs) {
    std::string lines;
    for (const bytes &in : inputs) {
        for (unsigned char b : in) {
            lines += "0123456789abcdef"[b >> 4];
            lines += "0123456789abcdef"[b & 15];
        }
        lines += '\n';
    }
    const std::string script =
        "import sys\n"
        "for line in sys.stdin:\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    try:\n"
        "        b.decode('cp949'); err = '-1 n'\n"
        "    except UnicodeDecodeError as e:\n"
        "        err = '%d %s' % (e.start, 'c' if 'incomplete' in e.reason else 'i')\n"
        "    k = b.decode('cp949', 'ignore').encode('utf-32-le').hex()\n"
        "    r = b.decode('cp949', 'replace').replace('\\ufffd', '?').encode('utf-32-le').hex()\n"
        "    print(err, k or '-', r or '-')\n";
    const auto out = python_lines(script, lines);
    if (!out || out->size() != inputs.size()) return {};
    auto unhex = [](const std::string &h) {
        bytes b;
        for (size_t i = 0; h != "-" && i + 1 < h.size(); i += 2)
            b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
        return b;
    };
    std::vector<view> views;
    for (const std::string &line : *out) {
        std::istringstream s(line);
        view v{{}, {}, -1, 'n'};
        std::string k, r;
        s >> v.error_at >> v.kind >> k >> r;
        v.kept = from_ucs4le(unhex(k));
        v.replaced = from_ucs4le(unhex(r));
        views.push_back(v);
    }
    return views;
}

// Every deliberate difference, with what each converter gives.  The glibc
// view has no replacement mode; its `replaced` is left empty.
struct difference {
    const char *what;
    bytes in;
    view ours, glibc, python;
};

const difference differences[] = {
    {"A2E6: the euro sign, added to the code page after KS X 1001",
     {0xA2, 0xE6},
     {U"", U"?", 0, 'i'},
     {U"\u20AC", U"", -1, 'n'},
     {U"\u20AC", U"\u20AC", -1, 'n'}},
    {"A2E7: the registered sign, added with it",
     {0xA2, 0xE7},
     {U"", U"?", 0, 'i'},
     {U"\u00AE", U"", -1, 'n'},
     {U"\u00AE", U"\u00AE", -1, 'n'}},
    {"user-defined row C9: arithmetic into the Private Use Area",
     {0xC9, 0xA1},
     {U"\uF700", U"\uF700", -1, 'n'},
     {U"", U"", 0, 'i'},
     {U"", U"??", 0, 'i'}},
    {"user-defined row FE",
     {0xFE, 0xFE},
     {U"\uF7BB", U"\uF7BB", -1, 'n'},
     {U"", U"", 0, 'i'},
     {U"", U"??", 0, 'i'}},
    {"a rejected trail from 0x80 up goes with its lead byte (the peers read it again)",
     {0xC7, 0x81, 0xB0, 0xA1},
     {U"\uAC00", U"?\uAC00", 0, 'i'},
     {U"\uAC99", U"", 0, 'i'},
     {U"\uAC99", U"?\uAC99?", 0, 'i'}},
    {"an unmapped pair from 0x80 up is one illegal sequence, not two",
     {0x81, 0x80},
     {U"", U"?", 0, 'i'},
     {U"", U"", 0, 'i'},
     {U"", U"??", 0, 'i'}},
    {"a user-row lead byte at the end is cut short; glibc, with no codes under it, calls it "
     "illegal",
     {'A', 0xC9},
     {U"A", U"A?", 1, 'c'},
     {U"A", U"", 1, 'i'},
     {U"A", U"A?", 1, 'c'}},
    {"0x80 at the end is illegal; Python calls it cut short",
     {'A', 0x80},
     {U"A", U"A?", 1, 'i'},
     {U"A", U"", 1, 'i'},
     {U"A", U"A?", 1, 'c'}},
};

TEST(Peers, DeliberateDifferencesHoldForEachConverter) {
    if (!python_available()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    std::vector<bytes> inputs;
    for (const difference &d : differences)
        inputs.push_back(d.in);
    const std::vector<view> py = python(inputs);
    ASSERT_EQ(py.size(), inputs.size()) << "python3 did not answer for every input";
    for (size_t i = 0; i < std::size(differences); ++i) {
        const difference &d = differences[i];
        EXPECT_EQ(show(ours(d.in)), show(d.ours)) << d.what << " [" << hex(d.in) << "]";
        view g = glibc(d.in);
        EXPECT_EQ(show(g), show(d.glibc)) << d.what << " (glibc)";
        EXPECT_EQ(show(py[i]), show(d.python)) << d.what << " (Python)";
        // A row must show a difference, or it no longer belongs here.
        view o = d.ours, gl = d.glibc;
        o.replaced = gl.replaced = U"";
        EXPECT_FALSE(o == gl && d.ours == d.python) << d.what;
    }
}

// A stream of valid codes (ASCII without NUL, and two-byte codes of the
// published mapping) with stray bytes 0x80-0xFF inserted between
// characters.  A stray lead byte stands only before an ASCII byte or at the
// end (not 0xC9 or 0xFE), and 0x80 or 0xFF never at the end: at those spots
// the module differs on purpose (see the table), so they are left out.
bytes random_stream(std::mt19937 &rng) {
    std::vector<bytes> items;
    std::vector<bool> stray;
    const size_t n = 1 + rng() % 24;
    for (size_t i = 0; i < n; ++i) {
        if (rng() % 3 == 0) {
            items.push_back({static_cast<unsigned char>(1 + rng() % 0x7F)});
        } else {
            const uint32_t code = uhang_uni_tbl[rng() % UHANG_UNI_TBL_LEN].key;
            items.push_back(
                {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)});
        }
        stray.push_back(false);
    }
    for (size_t k = 1 + rng() % 4; k > 0; --k) {
        const size_t at = rng() % (items.size() + 1);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                     {static_cast<unsigned char>(0x80 + rng() % 0x80)});
        stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(at), true);
    }
    // From the end, so that every stray byte is judged by its final successor.
    bytes out;
    for (size_t i = items.size(); i-- > 0;) {
        if (stray[i]) {
            const unsigned b = items[i][0];
            const bool single = b == 0x80 || b == 0xFF, user_row = b == 0xC9 || b == 0xFE;
            if (out.empty() ? single || user_row : !single && out.front() >= 0x80) continue;
        }
        out.insert(out.begin(), items[i].begin(), items[i].end());
    }
    return out;
}

TEST(Peers, RandomStreamsWithStrayBytesAgree) {
    if (!python_available()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    std::mt19937 rng(949);
    std::vector<bytes> inputs;
    for (int i = 0; i < 3000; ++i)
        inputs.push_back(random_stream(rng));
    const std::vector<view> py = python(inputs);
    ASSERT_EQ(py.size(), inputs.size()) << "python3 did not answer for every input";
    size_t errors = 0, ascii_after_lead = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const bytes &in = inputs[i];
        const view o = ours(in), g = glibc(in);
        view o_no_replace = o;
        o_no_replace.replaced = U"";
        ASSERT_EQ(show(o_no_replace), show(g)) << "glibc, input [" << hex(in) << "]";
        ASSERT_EQ(show(o), show(py[i])) << "Python, input [" << hex(in) << "]";
        errors += o.kind != 'n';
        for (size_t k = 0; k + 1 < in.size(); ++k)
            ascii_after_lead += in[k] >= 0x81 && in[k] <= 0xFE && in[k + 1] < 0x80 &&
                                cp949_char_value(in[k], in[k + 1]) == 0 &&
                                (k == 0 || in[k - 1] < 0x80);
    }
    // The streams must reach what they are for.
    EXPECT_GT(errors, inputs.size() / 2);
    EXPECT_GT(ascii_after_lead, 300u);
}

} // namespace
