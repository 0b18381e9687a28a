// Resumability: however the input is cut and however small the output room,
// calling again after each E2BIG or EINVAL gives the output of one call.
// The long runs use the first module; the cheaper checks run over every
// module from either edition of the code page and from EUC-KR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "corpus.h"
#include "support/c_iconv.h"
#include "support/cp949_oracle.h"
#include "support/module_list.h"
#include "support/python_peer.h"
#include "support/reference_model.h"
#include "test_support.h"

namespace {

bytes one_shot(const bytes &in, convert_fn fn = _icv_iconv) {
    iconv_state *cd = _icv_open();
    call_result r = convert_once(cd, in, in.size() * 4 + 16, fn);
    _icv_close(cd);
    EXPECT_EQ(r.ret, 0u) << "errno " << r.err << " at offset " << r.consumed;
    return r.out;
}

// Korean text of other people's writing: the translated strings of the
// message catalogs under /usr/share/locale/ko, turned into CP949.  The
// euro and registered signs are left out, as this module does not map them.
bytes korean_catalogs(size_t limit) {
    std::string text;
    for (std::string s : corpus::read_catalogs(corpus::korean_catalog_dir).translations) {
        for (const char *sign : {"\u20AC", "\u00AE"})
            for (size_t p; (p = s.find(sign)) != std::string::npos;)
                s.erase(p, 3);
        if (auto cp949 = peer_convert("CP949", "UTF-8", s)) text += *cp949 + "\n";
        if (text.size() >= limit) break;
    }
    if (text.size() > limit) {
        // Cut at a line end, so the corpus never ends inside a character.
        size_t cut = text.rfind('\n', limit);
        text.resize(cut == std::string::npos ? 0 : cut + 1);
    }
    return to_bytes(text);
}

TEST(Resume, SampleCutAtEveryByteWithEveryRoom) {
    const bytes in = sample_text();
    ASSERT_FALSE(in.empty());
    const bytes want = one_shot(in);
    ASSERT_EQ(want.size() % 4, 0u);
    for (size_t room = 1; room <= 12; ++room) {
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            // First piece up to the cut, then the rest.
            iconv_state *cd = _icv_open();
            bytes got;
            bytes first(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
            stream_result a =
                convert_streaming(cd, first, first.size() + 1, room, false, _icv_iconv);
            // An EINVAL at the end of the first piece leaves its tail for the next.
            bytes second(in.begin() + static_cast<std::ptrdiff_t>(a.offset), in.end());
            if (a.err != 0) {
                ASSERT_EQ(a.err, EINVAL) << "cut " << cut;
            }
            stream_result b =
                convert_streaming(cd, second, second.size() + 1, room, true, _icv_iconv);
            _icv_close(cd);
            ASSERT_EQ(b.err, 0) << "room " << room << " cut " << cut;
            got = a.out;
            got.insert(got.end(), b.out.begin(), b.out.end());
            ASSERT_EQ(got, want) << "room " << room << " cut " << cut;
        }
    }
}

class ModuleResume : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(FromKorean, ModuleResume,
                         ::testing::ValuesIn(modules_from_korean_to_unicode()), module_name);

// The lines of a UTF-8 text that EUC-KR has, and their EUC-KR form as
// Python's euc_kr writes it; nothing when python3 cannot run it.  Python
// writes a syllable KS X 1001 lacks as eight bytes from A4D4, composed of
// its letters, which EUC-KR reads as those letters: such lines go too.
struct euckr_text {
    std::string utf8;
    bytes euckr;
    size_t kept = 0, dropped = 0;
};
std::optional<euckr_text> euckr_lines(const std::string &utf8) {
    const auto lines = python_lines("import sys\n"
                                    "for line in sys.stdin.buffer.read().decode().split('\\n'):\n"
                                    "    try:\n"
                                    "        codes = [c.encode('euc_kr') for c in line]\n"
                                    "    except UnicodeEncodeError:\n"
                                    "        codes = None\n"
                                    "    if codes is None or any(len(c) > 2 for c in codes):\n"
                                    "        print('-')\n"
                                    "    else:\n"
                                    "        print(b''.join(codes).hex())\n",
                                    utf8);
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t nl = utf8.find('\n', from);
        pieces.push_back(utf8.substr(from, nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    if (!lines || lines->size() != pieces.size()) return std::nullopt;
    euckr_text t;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string &h = (*lines)[i];
        if (h == "-") {
            ++t.dropped;
            continue;
        }
        ++t.kept;
        const std::string end = i + 1 < pieces.size() ? "\n" : "";
        t.utf8 += pieces[i] + end;
        for (size_t k = 0; k + 1 < h.size(); k += 2)
            t.euckr.push_back(static_cast<unsigned char>(std::stoul(h.substr(k, 2), nullptr, 16)));
        t.euckr.insert(t.euckr.end(), end.begin(), end.end());
    }
    return t;
}

// EUC-KR lacks the sample's extension Hangul and user-defined characters:
// the twin's other lines, in EUC-KR by Python, give those lines in the
// target by the C library; and the sample itself stops where the model says.
void euckr_sample_matches_twin(const loaded_module &mod, const std::string &utf8) {
    const std::optional<euckr_text> t = euckr_lines(utf8);
    if (!t) GTEST_SKIP() << "python3 with the euc_kr codec is needed";
    ASSERT_GT(t->dropped, 0u) << "the sample has no line EUC-KR lacks";
    ASSERT_GT(t->kept, 2 * t->dropped) << "most of the sample is EUC-KR";
    const std::optional<std::string> want = peer_convert(mod.to.c_str(), "UTF-8", t->utf8);
    ASSERT_TRUE(want.has_value());
    iconv_state *cd = mod.open();
    const call_result r = convert_once(cd, t->euckr, t->euckr.size() * 4 + 16, mod.iconv);
    mod.close(cd);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, to_bytes(*want));

    SKIP_WITHOUT_CHARMAP();
    const bytes in = sample_text();
    const model_result m =
        model(in, 0, target_writer(mod), cp949_oracle::edition::euc_kr, target_start(mod));
    ASSERT_EQ(m.err, EILSEQ) << "the sample is all EUC-KR";
    cd = mod.open();
    const call_result whole = convert_once(cd, in, in.size() * 4 + 16, mod.iconv);
    mod.close(cd);
    EXPECT_EQ(whole.err, m.err);
    EXPECT_EQ(whole.consumed, m.consumed);
    EXPECT_EQ(whole.out, m.out);
}

TEST_P(ModuleResume, SampleMatchesItsUtf8Source) {
    const loaded_module &mod = *GetParam();
    // The sample's UTF-8 twin, put into the module's target independently
    // of us.
    auto utf8 = read_file(std::string(ICV_TEST_DATA_DIR) + "/sample.utf8.txt");
    ASSERT_TRUE(utf8.has_value());
    if (cp949_oracle::edition_of(mod.from) == cp949_oracle::edition::euc_kr)
        return euckr_sample_matches_twin(mod, std::string(utf8->begin(), utf8->end()));
    std::optional<std::string> want =
        peer_convert(mod.to.c_str(), "UTF-8", std::string(utf8->begin(), utf8->end()));
    ASSERT_TRUE(want.has_value());
    // The twin has MS-CP949's user-defined characters; WINDOWS-949 puts the
    // same codes elsewhere in the Private Use Area.
    if (cp949_oracle::edition_of(mod.from) == cp949_oracle::edition::windows_949) {
        auto values = peer_convert("UCS-4LE", "UTF-8", std::string(utf8->begin(), utf8->end()));
        ASSERT_TRUE(values.has_value());
        bytes moved;
        const bytes v = to_bytes(*values);
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            uint32_t c = v[i] | v[i + 1] << 8 | v[i + 2] << 16 | uint32_t{v[i + 3]} << 24;
            if (const auto code = cp949_oracle::user_code(c))
                c = *cp949_oracle::user_value(*code >> 8, *code & 0xFF,
                                              cp949_oracle::edition::windows_949);
            put_ucs4le(moved, c);
        }
        const bytes target = target_start(mod) + in_target(mod, moved);
        want = std::string(target.begin(), target.end());
    }
    const bytes in = sample_text();
    iconv_state *cd = mod.open();
    const call_result r = convert_once(cd, in, in.size() * 4 + 16, mod.iconv);
    mod.close(cd);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, to_bytes(*want));
}

TEST(Resume, KoreanCatalogsAgreeWithPeerAndResume) {
    const bytes in = korean_catalogs(192 * 1024);
    if (in.size() < 1024)
        GTEST_SKIP() << "no Korean message catalogs under /usr/share/locale/ko on this machine";
    auto peer = peer_convert("UCS-4LE", "CP949", std::string(in.begin(), in.end()));
    ASSERT_TRUE(peer.has_value());
    const bytes want = one_shot(in);
    ASSERT_EQ(want, to_bytes(*peer)) << "disagrees with the C library's converter";
    EXPECT_EQ(one_shot(in, _generic_iconv), want) << "general and bound loops differ";
    for (size_t chunk : {1, 3, 4093}) {
        for (size_t room = 1; room <= 12; ++room) {
            iconv_state *cd = _icv_open();
            stream_result r = convert_streaming(cd, in, chunk, room, true, _icv_iconv);
            _icv_close(cd);
            ASSERT_EQ(r.err, 0) << "chunk " << chunk << " room " << room;
            ASSERT_EQ(r.out, want) << "chunk " << chunk << " room " << room;
        }
    }
}

TEST(Resume, HandlesOnDifferentThreadsAreIndependent) {
    // Each thread streams the sample through its own handle, with its own
    // small output room; no handle may see another's state.
    const bytes in = sample_text();
    const bytes want = one_shot(in);
    std::vector<bytes> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                iconv_state *cd = _icv_open_attr(round % 2 ? HEX_ILLEGAL : 0, nullptr);
                stream_result r = convert_streaming(cd, in, 1 + t * 7, 4 + t, true, _icv_iconv);
                _icv_close(cd);
                got[t] = r.err == 0 ? r.out : bytes{};
                if (got[t] != want) return;
            }
        });
    for (auto &th : threads)
        th.join();
    for (size_t t = 0; t < got.size(); ++t)
        EXPECT_EQ(got[t], want) << "thread " << t;
}

TEST_P(ModuleResume, RandomBytesBoundAndGeneralLoopsAgree) {
    const loaded_module &mod = *GetParam();
    // Byte soup stops at the first illegal sequence; both loops must stop at
    // the same place with the same output, the model's (or, where the room
    // ran out first, a prefix of it).
    const bool have_model = cp949_oracle::charmap_missing().empty();
    std::mt19937 rng(949);
    for (int round = 0; round < 2000; ++round) {
        bytes in(1 + rng() % 64);
        for (auto &b : in)
            b = static_cast<unsigned char>(rng() % 4 ? 0x80 + rng() % 0x80 : rng());
        const int flags = (round % 2) ? HEX_ILLEGAL : 0;
        iconv_state *a = mod.open_attr(flags, nullptr), *b = mod.open_attr(flags, nullptr);
        call_result ra = convert_once(a, in, 1 + rng() % 200, mod.iconv);
        call_result rb = convert_once(b, in, ra.out.size() + ra.out_left, mod.generic);
        mod.close(a);
        mod.close(b);
        ASSERT_EQ(ra.ret, rb.ret) << hex(in);
        ASSERT_EQ(ra.err, rb.err) << hex(in);
        ASSERT_EQ(ra.out, rb.out) << hex(in);
        ASSERT_EQ(ra.consumed, rb.consumed) << hex(in);
        if (!have_model) continue;
        const model_result m = model(in, flags, target_writer(mod),
                                     cp949_oracle::edition_of(mod.from), target_start(mod));
        if (ra.err == E2BIG) {
            ASSERT_LE(ra.out.size(), m.out.size()) << describe(in, flags);
            ASSERT_TRUE(std::equal(ra.out.begin(), ra.out.end(), m.out.begin()))
                << describe(in, flags);
            ASSERT_LE(ra.consumed, m.consumed) << describe(in, flags);
        } else {
            ASSERT_EQ(ra.err, m.err) << describe(in, flags);
            ASSERT_EQ(hex(ra.out), hex(m.out)) << describe(in, flags);
            ASSERT_EQ(ra.consumed, m.consumed) << describe(in, flags);
        }
    }
}

} // namespace
