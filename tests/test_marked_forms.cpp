// UTF-16 and UTF-32 with their byte-order mark, against the C library's
// converters of the same names on random text: written, one mark in the
// machine's order before the stream's first character, again after a
// reset; read, a mark of either order (or none: the machine's order), split
// across calls too.  Python's codecs read and write the same bytes.  The
// differences are listed, with what the peers do.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <vector>
#include <string>

#include "support/c_iconv.h"
#include "support/module_list.h"
#include "support/python_peer.h"
#include "test_support.h"

namespace {

const loaded_module &module_of(const std::string &from, const std::string &to) {
    for (const loaded_module &m : all_modules())
        if (m.from == from && m.to == to) return m;
    throw std::runtime_error("no module " + from + "%" + to);
}

// Hangul, ASCII and newlines, which every edition and the peers agree on.
std::string random_cp949(std::mt19937 &rng) {
    std::string s;
    for (size_t n = rng() % 24; n > 0; --n) {
        if (rng() % 3 == 0) {
            s += static_cast<char>(rng() % 8 == 0 ? '\n' : 0x20 + rng() % 0x5F);
        } else {
            s += static_cast<char>(0xB0 + rng() % 0x17);
            s += static_cast<char>(0xA1 + rng() % 0x5E);
        }
    }
    return s;
}

std::string run(const loaded_module &m, iconv_state *cd, const std::string &in) {
    const call_result r = convert_once(cd, to_bytes(in), 8 * in.size() + 16, m.iconv);
    EXPECT_EQ(r.ret, 0u) << hex(to_bytes(in));
    return std::string(r.out.begin(), r.out.end());
}

TEST(MarkedForms, WrittenAsTheCLibraryWritesThemAgainAfterAReset) {
    std::mt19937 rng(16);
    for (const char *form : {"UTF-16", "UTF-32"}) {
        const loaded_module &m = module_of("WINDOWS-949", form);
        for (int round = 0; round < 60; ++round) {
            const std::string a = random_cp949(rng), b = random_cp949(rng);
            iconv_state *cd = m.open();
            std::string first = run(m, cd, a);
            first += run(m, cd, b);
            ASSERT_EQ(flush(cd, 16, m.iconv).ret, 0u);
            const std::string again = run(m, cd, b);
            m.close(cd);
            const auto want = peer_convert(form, "CP949", a + b);
            ASSERT_TRUE(want.has_value());
            ASSERT_EQ(hex(to_bytes(first)), hex(to_bytes(*want))) << form;
            ASSERT_EQ(hex(to_bytes(again)), hex(to_bytes(*peer_convert(form, "CP949", b))))
                << form << " after a reset";
        }
    }
}

TEST(MarkedForms, ReadInTheOrderOfTheMarkAsTheCLibraryReadsThem) {
    std::mt19937 rng(32);
    static const struct {
        const char *form, *fixed; // the text in this order, with the mark
        bool mark;
    } cases[] = {
        {"UTF-16", "UTF-16LE", true}, {"UTF-16", "UTF-16BE", true}, {"UTF-16", "UTF-16LE", false},
        {"UTF-32", "UTF-32LE", true}, {"UTF-32", "UTF-32BE", true}, {"UTF-32", "UTF-32LE", false},
    };
    for (const auto &c : cases) {
        const loaded_module &m = module_of(c.form, "WINDOWS-949");
        for (int round = 0; round < 60; ++round) {
            // A U+FEFF after the first is a character, which CP949 lacks:
            // the text goes without one, and the mark is U+FEFF at the start.
            const std::string text = random_cp949(rng);
            std::string in = *peer_convert(c.fixed, "CP949", text);
            if (c.mark) in = *peer_convert(c.fixed, "UTF-8", "\xEF\xBB\xBF") + in;
            const auto want = peer_convert("CP949", c.form, in);
            ASSERT_TRUE(want.has_value()) << hex(to_bytes(in));
            ASSERT_EQ(*want, text);
            // Split anywhere, the mark too: the same bytes.
            const size_t cut = in.empty() ? 0 : rng() % in.size();
            iconv_state *cd = m.open();
            bytes got;
            bytes rest = to_bytes(in);
            const call_result r1 =
                convert_once(cd, bytes(rest.begin(), rest.begin() + static_cast<long>(cut)),
                             4 * in.size() + 16, m.iconv);
            got.insert(got.end(), r1.out.begin(), r1.out.end());
            rest.erase(rest.begin(), rest.begin() + static_cast<long>(r1.consumed));
            const call_result r2 = convert_once(cd, rest, 4 * in.size() + 16, m.iconv);
            m.close(cd);
            got.insert(got.end(), r2.out.begin(), r2.out.end());
            ASSERT_EQ(r2.ret, 0u) << c.fixed << " " << hex(to_bytes(in)) << " cut " << cut;
            ASSERT_EQ(hex(got), hex(to_bytes(text))) << c.fixed << " cut " << cut;
        }
    }
}

} // namespace

namespace {

// Python's utf-16 and utf-32 codecs, for every case at once in one run:
// "enc CODEC HEX" (CP949 bytes) gives the text's bytes in the codec, "dec
// CODEC HEX" the codec's bytes as CP949, with '?' for what CP949 lacks (as
// the module writes it by default).
constexpr const char *python_script = R"(
import sys
for line in sys.stdin:
    kind, codec, h = line.split()
    b = bytes.fromhex(h) if h != '-' else b''
    if kind == 'enc':
        print(b.decode('cp949').encode(codec).hex() or '-')
    else:
        print(b.decode(codec).encode('cp949', 'replace').hex() or '-')
)";

std::string hex_of(const std::string &s) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s)
        h += {digits[c >> 4], digits[c & 15]};
    return h.empty() ? "-" : h;
}

struct py_case {
    const char *from, *to;
    std::string in;
};

TEST(MarkedForms, PythonsCodecsAgreeOnRandomStreams) {
    if (!python_available()) GTEST_SKIP() << "python3 with the cp949 codec is needed";
    std::mt19937 rng(8);
    std::vector<py_case> cases;
    std::string script_input;
    for (int round = 0; round < 40; ++round) {
        const std::string text = random_cp949(rng);
        for (const char *form : {"UTF-16", "UTF-32"}) {
            const std::string codec = form == std::string("UTF-16") ? "utf-16" : "utf-32";
            cases.push_back({"WINDOWS-949", form, text});
            script_input += "enc " + codec + " " + hex_of(text) + "\n";
            // Read: a mark of either order, none, or two (the second is
            // U+FEFF, a character CP949 lacks).
            const std::string le = std::string(form) + "LE", be = std::string(form) + "BE";
            const std::string mark_le = *peer_convert(le.c_str(), "UTF-8", "\xEF\xBB\xBF");
            const std::string mark_be = *peer_convert(be.c_str(), "UTF-8", "\xEF\xBB\xBF");
            const std::string in_le = *peer_convert(le.c_str(), "CP949", text);
            const std::string in_be = *peer_convert(be.c_str(), "CP949", text);
            for (const std::string &in :
                 {mark_le + in_le, mark_be + in_be, in_le, mark_be + mark_be + in_be}) {
                cases.push_back({form, "WINDOWS-949", in});
                script_input += "dec " + codec + " " + hex_of(in) + "\n";
            }
        }
    }
    const auto answers = python_lines(python_script, script_input);
    ASSERT_TRUE(answers.has_value());
    ASSERT_EQ(answers->size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const py_case &c = cases[i];
        const loaded_module &m = module_of(c.from, c.to);
        iconv_state *cd = m.open();
        const call_result r = convert_once(cd, to_bytes(c.in), 8 * c.in.size() + 16, m.iconv);
        m.close(cd);
        const std::string got = hex_of(std::string(r.out.begin(), r.out.end()));
        if (got != (*answers)[i])
            ADD_FAILURE() << c.from << " -> " << c.to << " [" << hex_of(c.in) << "]: " << got
                          << ", Python " << (*answers)[i];
    }
}

} // namespace

namespace {

// The mark is read ahead, and put back, wherever the engine looks ahead:
// the hex forms' match, a call that stops at the next character, a
// character cut by a call's end.  However the input is cut and the room
// is, it is read as the mark once, and the forms after it are restored.
TEST(MarkedForms, TheMarkSurvivesEveryCutAndTheHexForms) {
    const std::string text = "IL--B0IL--A1A\n";
    const int flags = RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID;
    for (const char *fixed : {"UTF-16BE", "UTF-16LE", "UTF-32BE", "UTF-32LE"}) {
        const std::string form = std::string(fixed).substr(0, 6);
        const loaded_module &m = module_of(form, "MS-CP949");
        const bytes in = to_bytes(*peer_convert(fixed, "UTF-8", "\xEF\xBB\xBF" + text));
        for (size_t chunk = 1; chunk <= 5; ++chunk) {
            for (size_t room = 1; room <= 3; ++room) {
                iconv_state *cd = m.open_attr(flags, nullptr);
                const stream_result r = convert_streaming(cd, in, chunk, room, true, m.iconv);
                m.close(cd);
                ASSERT_EQ(r.err, 0) << fixed << " chunk " << chunk << " room " << room;
                ASSERT_EQ(hex(r.out), hex(to_bytes("\xB0\xA1"
                                                   "A\n")))
                    << fixed << " chunk " << chunk << " room " << room;
            }
        }
    }
}

// A first unit that is illegal is no mark: it settles the machine's order,
// and a caller that skips it (as iconv -c does) reads on in that order, where
// the mark of the other order after it is a unit like any other.  The C
// library, dropping both itself, is the oracle.
TEST(MarkedForms, AnIllegalFirstUnitSettlesTheOrder) {
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    const struct {
        const char *form;
        std::string in; // the illegal unit, the other order's mark, 'A'
    } cases[] = {
        {"UTF-16", big ? std::string("\xDC\x00\xFF\xFE\x00\x41", 6)
                       : std::string("\x00\xDC\xFE\xFF\x41\x00", 6)},
        {"UTF-32", big ? std::string("\xFF\xFF\xFF\xFF\xFF\xFE\x00\x00\x00\x00\x00\x41", 12)
                       : std::string("\xFF\xFF\xFF\xFF\x00\x00\xFE\xFF\x41\x00\x00\x00", 12)},
    };
    for (const auto &c : cases) {
        const loaded_module &m = module_of(c.form, "MS-CP949");
        iconv_state *cd = m.open_attr(DISCARD_NON_ID, nullptr);
        const size_t unit = std::string(c.form) == "UTF-16" ? 2 : 4;
        std::string out;
        for (size_t at = 0; at < c.in.size();) {
            const call_result r = convert_once(cd, to_bytes(c.in.substr(at)), 16, m.iconv);
            out.append(r.out.begin(), r.out.end());
            at += r.consumed + (r.err == EILSEQ ? unit : 0);
            if (r.err != EILSEQ) break;
        }
        m.close(cd);
        const glibc_cd peer("CP949//IGNORE", c.form);
        ASSERT_TRUE(peer.ok()) << c.form;
        EXPECT_EQ(hex(to_bytes(out)), hex(to_bytes(peer.once(c.in, 16).out))) << c.form;
    }
}

} // namespace

namespace {

// A reset starts a new stream for the reader too (as Python's decoders'
// reset() does; the C library's keeps the order it read, see
// docs/encodings.md): the next stream's mark is read again, in its order.
TEST(MarkedForms, AResetStartsANewStreamToRead) {
    for (const char *form : {"UTF-16", "UTF-32"}) {
        const loaded_module &m = module_of(form, "MS-CP949");
        const std::string le = std::string(form) + "LE", be = std::string(form) + "BE";
        const std::string first = *peer_convert(be.c_str(), "UTF-8", "\xEF\xBB\xBF\xED\x95\x9C");
        const std::string second = *peer_convert(le.c_str(), "UTF-8", "\xEF\xBB\xBF\xEA\xB8\x80");
        const std::string &native = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? be : le;
        const std::string plain = *peer_convert(native.c_str(), "UTF-8", "A");
        iconv_state *cd = m.open();
        EXPECT_EQ(hex(convert_once(cd, to_bytes(first), 16, m.iconv).out), "C7 D1") << form;
        ASSERT_EQ(flush(cd, 16, m.iconv).ret, 0u);
        EXPECT_EQ(hex(convert_once(cd, to_bytes(second), 16, m.iconv).out), "B1 DB") << form;
        ASSERT_EQ(flush(cd, 16, m.iconv).ret, 0u);
        // Without a mark, the machine's order.
        EXPECT_EQ(hex(convert_once(cd, to_bytes(plain), 16, m.iconv).out), "41") << form;
        m.close(cd);
    }
}

} // namespace

namespace {

// One call of the C library's descriptor, from where it stands.
call glibc_call(iconv_t cd, const std::string &in, size_t room) {
    std::string data = in, out(room, '\0');
    char *ip = data.data(), *op = out.data();
    size_t il = data.size(), ol = room;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    out.resize(room - ol);
    return {r, err, out, data.size() - il};
}

// Where the modules differ from the peers on purpose (docs/encodings.md),
// each case with what the peer does, so that a peer that changes is seen
// too.
TEST(MarkedForms, DifferFromThePeersOnlyWhereListed) {
    // Room for the mark alone: the C library writes it and stops for room;
    // a module writes a character and its mark as one, or nothing.
    {
        glibc_cd g("UTF-16", "CP949");
        ASSERT_TRUE(g.ok());
        const call theirs = glibc_call(g.get(), "A", 2);
        EXPECT_EQ(theirs.err, E2BIG);
        EXPECT_EQ(hex(to_bytes(theirs.out)), "FF FE");
        const loaded_module &m = module_of("WINDOWS-949", "UTF-16");
        iconv_state *cd = m.open();
        const call_result ours = convert_once(cd, to_bytes("A"), 2, m.iconv);
        m.close(cd);
        EXPECT_EQ(ours.err, E2BIG);
        EXPECT_EQ(ours.out.size(), 0u);
    }
    // After a reset the C library reads on in the order the last mark
    // chose; a module reads a new stream, in the machine's order.
    {
        glibc_cd g("CP949", "UTF-16");
        ASSERT_TRUE(g.ok());
        const std::string marked_be("\xFE\xFF\0A", 4), next("A\0", 2);
        ASSERT_EQ(glibc_call(g.get(), marked_be, 16).out, "A");
        iconv(g.get(), nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(glibc_call(g.get(), next, 16).out, "A"); // U+4100
        const loaded_module &m = module_of("UTF-16", "WINDOWS-949");
        iconv_state *cd = m.open();
        ASSERT_EQ(hex(convert_once(cd, to_bytes(marked_be), 16, m.iconv).out), "41");
        ASSERT_EQ(flush(cd, 16, m.iconv).ret, 0u);
        EXPECT_EQ(hex(convert_once(cd, to_bytes(next), 16, m.iconv).out), "41");
        m.close(cd);
    }
    // Without a mark Python's incremental decoder refuses the stream; its
    // one-shot decoding reads the machine's order, as a module does.
    if (python_available()) {
        const auto py =
            python_output("import codecs\n"
                          "try:\n"
                          "    codecs.getincrementaldecoder('utf-16')().decode(b'A\\x00')\n"
                          "    print('read')\n"
                          "except UnicodeError:\n"
                          "    print('refused', b'A\\x00'.decode('utf-16'))\n");
        ASSERT_TRUE(py.has_value());
        EXPECT_EQ(*py, "refused A\n");
    }
}

} // namespace
