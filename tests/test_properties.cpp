// Properties of illegal-input handling, flushing and hex restoration over
// generated input: Korean text mixed with illegal bytes and hex forms, and
// byte soup, through every module from either edition of the code page and
// from EUC-KR.  The expected output comes from the reference model, written
// from the CP949 oracle and the published charmap, and put into each
// module's target encoding by the C library, so that a fault shared by every
// way of calling the engine is still caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodings/EUC-KR.h"
#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/marked_forms.h"
#include "support/bulk_pairs.h"
#include "support/cp949_oracle.h"
#include "support/module_list.h"
#include "support/reference_model.h"
#include "test_support.h"

namespace {

// Every combination of the illegal-input bits with the restoration bits.
std::vector<int> behaviour_words() {
    std::vector<int> words;
    for (int ill : {0, DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL,
                    DISCARD_ILLEGAL | REPLACE_ILLEGAL, DISCARD_ILLEGAL | HEX_ILLEGAL,
                    REPLACE_ILLEGAL | HEX_ILLEGAL, DISCARD_ILLEGAL | REPLACE_ILLEGAL | HEX_ILLEGAL})
        for (int res : {0, RESTORE_HEX_ILLEGAL, RESTORE_HEX_NON_ID, RESTORE_BITS})
            words.push_back(ill | res);
    return words;
}

// Bits that must not change anything with this pair (nothing is
// non-identical, SKIP_NUL counts only in string mode, 0x8000 is unlisted).
int inert_bits(std::mt19937 &rng) {
    static const int bits[] = {DISCARD_NON_ID, HEX_NON_ID, TRANSLITERATE, SKIP_NUL, 0x8000};
    int w = 0;
    for (int b : bits)
        if (rng() % 6 == 0) w |= b;
    return w;
}

// True when a call boundary at `cut` leaves a possible form pending that
// then fails, while a form begins inside it or right at the cut: the hardest
// spots for a split run, which must still find that form as a single call
// does.  `FormRightAfterFailedSplitForm` aims at them.
bool cut_hides_form(const bytes &in, const model_result &m, size_t cut, int flags) {
    if (!(flags & RESTORE_BITS) || cut == 0 || cut >= in.size()) return false;
    for (size_t s = cut > 5 ? cut - 5 : 0; s < cut; ++s) {
        if (!m.tried[s] || form_match(in, s, cut, flags) != cut - s) continue;
        if (form_match(in, s, in.size(), flags) == 6) continue; // completes later
        for (size_t p = s + 1; p <= cut; ++p)
            if (m.tried[p] && form_match(in, p, in.size(), flags) == 6) return true;
    }
    return false;
}

// The SIMD level for a round's run of the pair's bulk path compiled into the
// test (a loaded module runs only the processor's best): all of them in
// turn, and the shift by round / 3 meets every level with every kind of
// input, which the rounds pick by round % 3.
simd_level level_of_round(const std::vector<simd_level> &levels, int round) {
    return levels[static_cast<size_t>(round + round / 3) % levels.size()];
}

::testing::AssertionResult same_run(const run_result &got, const run_result &want) {
    if (!got.fault.empty()) return ::testing::AssertionFailure() << got.fault;
    if (got.err != want.err)
        return ::testing::AssertionFailure() << "errno " << got.err << ", want " << want.err;
    if (got.consumed != want.consumed)
        return ::testing::AssertionFailure()
               << "consumed " << got.consumed << ", want " << want.consumed;
    if (got.out != want.out)
        return ::testing::AssertionFailure()
               << "output\n  got  [" << hex(got.out) << "]\n  want [" << hex(want.out) << "]";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches_model(const run_result &got, const model_result &m) {
    run_result want;
    want.out = m.out;
    want.err = m.err;
    want.consumed = m.consumed;
    return same_run(got, want);
}

// Call by call: same results, errno, consumption and bytes.
::testing::AssertionResult same_trace(const run_result &a, const run_result &b) {
    const auto same_call = [&](const call_step &x, const call_step &y) {
        return x.flush == y.flush && x.ret == y.ret && x.err == y.err && x.consumed == y.consumed &&
               x.out_len == y.out_len &&
               std::equal(a.out.begin() + static_cast<std::ptrdiff_t>(x.out_at),
                          a.out.begin() + static_cast<std::ptrdiff_t>(x.out_at + x.out_len),
                          b.out.begin() + static_cast<std::ptrdiff_t>(y.out_at));
    };
    for (size_t i = 0; i < std::max(a.trace.size(), b.trace.size()); ++i) {
        if (i >= a.trace.size() || i >= b.trace.size())
            return ::testing::AssertionFailure() << "call counts differ at call " << i;
        if (!same_call(a.trace[i], b.trace[i]))
            return ::testing::AssertionFailure()
                   << "call " << i << ":\n  bound   " << show(a.call(i)) << "\n  general "
                   << show(b.call(i));
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Generated input.

struct generated {
    bytes in;
    std::vector<size_t> marks; // positions in and around hex forms and pairs
};

// Runs of the sample's characters among rejected pairs, unmapped codes,
// hex forms and their near misses.  Where the module's edition lacks some of
// the code page's characters (EUC-KR: the extension Hangul and the
// user-defined rows), those are illegal input there: they are marked as the
// rejected pairs are, for the cuts to fall around them, and more of them go
// with the rejected pairs.
class korean_mix {
  public:
    explicit korean_mix(cp949_oracle::edition e) : edition_(e) {
        const bytes s = sample_text();
        for (size_t i = 0; i < s.size();) {
            const size_t n = std::max<size_t>(1, cp949_oracle::next(&s[i], s.size() - i).length);
            chars_.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(i),
                                s.begin() + static_cast<std::ptrdiff_t>(i + n));
            lacking_.push_back(lacks(chars_.back()));
            i += n;
        }
        static const unsigned char rejected[][2] = {{0x81, 0x20}, {0xB0, 0x0A}, {0xC9, 0x41},
                                                    {0xFE, 0x41}, {0x81, 0x5B}, {0x81, 0x80},
                                                    {0xFE, 0xFF}, {0xC7, 0x49}, {0xA1, 0x2D}};
        // Codes of the code page read otherwise without the extension Hangul:
        // a lone lead byte before one that leads the next pair, a lead byte
        // alone before a letter that may begin a form, a pair illegal whole.
        static const unsigned char extension[][2] = {{0x81, 0xB0}, {0xA0, 0xFE}, {0xC6, 0x41},
                                                     {0xB0, 0x9A}, {0xA1, 0x49}, {0xC5, 0x4E}};
        for (const auto &p : rejected)
            rejected_.push_back({p[0], p[1]});
        for (const auto &p : extension)
            if (lacks({p[0], p[1]})) rejected_.push_back({p[0], p[1]});
    }

    generated make(std::mt19937 &rng, size_t tokens) const {
        static const char *const broken[] = {"IL--8G", "IL-4",    "il--41",  "IIL--41", "IL--",
                                             "NI-",    "IL--4",   "NNI--41", "IL--414", "NI--4",
                                             "IL-41",  "IL--g1",  "I",       "N",       "L",
                                             "-",      "NIL--41", "NI--",    "ni--b0",  "Il--41"};
        // Unmapped codes, and pairs whose trail byte is a letter of the
        // prefixes, which must never begin a form.
        static const unsigned char pairs[][2] = {{0xA2, 0xE6}, {0x80, 0x41}, {0xC6, 0x53},
                                                 {0xFF, 0xA1}, {0xC6, 0xA0}, {0x81, 0x49},
                                                 {0x8F, 0x4E}, {0xB0, 0x4C}, {0x81, 0x61}};
        generated g;
        auto add = [&](const bytes &b, bool mark) {
            if (mark)
                for (size_t i = 0; i <= b.size(); ++i)
                    g.marks.push_back(g.in.size() + i);
            g.in.insert(g.in.end(), b.begin(), b.end());
        };
        for (size_t t = 0; t < tokens; ++t) {
            switch (rng() % 16) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: { // a run of the sample
                size_t at = rng() % chars_.size(), n = 1 + rng() % 8;
                for (size_t i = 0; i < n && at + i < chars_.size(); ++i)
                    add(chars_[at + i], lacking_[at + i]);
                break;
            }
            case 5:
            case 6: add(rejected_[rng() % rejected_.size()], true); break;
            case 7: {
                const auto &p = pairs[rng() % std::size(pairs)];
                add({p[0], p[1]}, true);
                break;
            }
            case 8: { // user rows
                const uint32_t code = *cp949_oracle::user_code(cp949_oracle::kUserFirstValue +
                                                               rng() % cp949_oracle::kUserCodes);
                const bytes pair = {static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code)};
                add(pair, lacks(pair));
                break;
            }
            case 9:
            case 10:
            case 11: { // a hex form, digits in either case
                const char *digits = rng() % 3 ? "0123456789ABCDEF" : "0123456789abcdef";
                unsigned v = rng() % 256;
                std::string f = rng() % 2 ? "IL--" : "NI--";
                f += digits[v >> 4];
                f += digits[v & 15];
                add(to_bytes(f), true);
                break;
            }
            case 12:
            case 13: add(to_bytes(broken[rng() % std::size(broken)]), true); break;
            case 14:
                add({static_cast<unsigned char>(rng() % 8 ? 0x20 + rng() % 0x5F : 0x0A)}, false);
                break;
            default: add({0x00}, false); break;
            }
        }
        if (rng() % 4 == 0) add({static_cast<unsigned char>(0x80 + rng() % 0x80)}, false);
        return g;
    }

  private:
    // Whether the edition reads the code page's character otherwise.
    bool lacks(const bytes &c) const {
        return cp949_oracle::next(c.data(), c.size(), edition_).kind !=
               cp949_oracle::next_char::character;
    }

    cp949_oracle::edition edition_;
    std::vector<bytes> chars_;
    std::vector<bool> lacking_;
    std::vector<bytes> rejected_;
};

generated byte_soup(std::mt19937 &rng) {
    static const char alphabet[] = "ILN--0123456789abcdefABCDEFG";
    generated g;
    g.in.resize(1 + rng() % 80);
    const bool letters = rng() % 2;
    for (auto &b : g.in) {
        if (!letters || rng() % 3 == 0)
            b = static_cast<unsigned char>(rng());
        else
            b = static_cast<unsigned char>(alphabet[rng() % (sizeof alphabet - 1)]);
    }
    return g;
}

// Cut points for one split run: every byte, a fixed chunk, random, or in and
// around the generated forms and pairs.
std::vector<size_t> cut_points(std::mt19937 &rng, const generated &g) {
    std::vector<size_t> cuts;
    const size_t n = g.in.size();
    switch (rng() % 4) {
    case 0:
        for (size_t i = 1; i < n; ++i)
            cuts.push_back(i);
        break;
    case 1: {
        size_t chunk = 2 + rng() % 8;
        for (size_t i = chunk; i < n; i += chunk)
            cuts.push_back(i);
        break;
    }
    case 2:
        for (size_t i = 1; i < n; ++i)
            if (rng() % 3 == 0) cuts.push_back(i);
        break;
    default:
        for (size_t m : g.marks)
            if (m > 0 && m < n && rng() % 2) cuts.push_back(m);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        break;
    }
    return cuts;
}

std::vector<size_t> room_sizes(std::mt19937 &rng) {
    static const size_t special[] = {16, 23, 24, 25, 47, 48, 49, 100};
    if (rng() % 3 == 0) return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 47, 48, 49};
    size_t r = rng() % 4 ? 1 + rng() % 12 : special[rng() % std::size(special)];
    return {r};
}

// How a split run cuts its input and sizes its rooms, drawn from `rng`.
struct split_plan {
    std::vector<size_t> cuts, rooms;
    uint32_t seed;
    drive_options opt;
};

split_plan draw_split(std::mt19937 &rng, const generated &g) {
    split_plan p;
    p.cuts = cut_points(rng, g);
    p.rooms = room_sizes(rng);
    p.seed = rng();
    p.opt = {true, rng() % 4 == 0};
    return p;
}

run_result drive_split(iconv_state *cd, const bytes &in, const split_plan &p, convert_fn fn) {
    return drive(cd, in, p.cuts, p.rooms, p.seed, fn, p.opt);
}

// One call and the split run, each on a fresh handle, through the module's
// bound loop ([0]) and through its general loop ([1]).
struct both_loops {
    run_result once[2], split[2];
};

both_loops run_both_loops(const loaded_module &mod, int flags, const bytes &in,
                          const split_plan &p) {
    both_loops r;
    const convert_fn fns[2] = {mod.iconv, mod.generic};
    for (int f = 0; f < 2; ++f) {
        iconv_state *a = mod.open_attr(flags, nullptr);
        r.once[f] = drive_once(a, in, fns[f]);
        mod.close(a);
        iconv_state *b = mod.open_attr(flags, nullptr);
        r.split[f] = drive_split(b, in, p, fns[f]);
        mod.close(b);
    }
    return r;
}

// ---------------------------------------------------------------------------

class Properties : public ::testing::TestWithParam<const loaded_module *> {};

cp949_oracle::edition edition_of(const loaded_module &mod) {
    return cp949_oracle::edition_of(mod.from);
}

// The descriptor of the module's source, as a reverse pair's target: the
// edition's own, which maps back what needs no table.
const encoding_desc &source_desc_of(const loaded_module &mod) {
    switch (edition_of(mod)) {
    case cp949_oracle::edition::windows_949: return windows949_desc;
    case cp949_oracle::edition::euc_kr: return euckr_desc;
    case cp949_oracle::edition::ms_cp949: break;
    }
    return cp949_desc;
}
INSTANTIATE_TEST_SUITE_P(FromKorean, Properties,
                         ::testing::ValuesIn(modules_from_korean_to_unicode()), module_name);

// However the input is cut and however small the output rooms, a split run
// gives byte for byte the output, errno and input offset of one call with
// ample room (and both equal the model); the module's bound loop and the
// general loop agree call by call.
TEST_P(Properties, SplittingChangesNothing) {
    SKIP_WITHOUT_CHARMAP();
    const loaded_module &mod = *GetParam();
    const korean_mix mix(edition_of(mod));
    const std::vector<int> words = behaviour_words();
    std::mt19937 rng(2001);
    const std::vector<simd_level> levels = simd_levels();
    const bulk_pair *compiled = nullptr;
    for (const bulk_pair &p : bulk_pairs())
        if (mod.from == p.from_name && mod.to == p.name) compiled = &p;
    ASSERT_NE(compiled, nullptr) << mod.to;
    for (int round = 0; round < 320; ++round) {
        const forced_simd_level level(level_of_round(levels, round));
        SCOPED_TRACE(name_of(level_of_round(levels, round)));
        const generated g = round % 3 == 2 ? byte_soup(rng) : mix.make(rng, 4 + rng() % 20);
        for (int base : words) {
            const int flags = base | inert_bits(rng);
            const model_result m =
                model(g.in, flags, target_writer(mod), edition_of(mod), target_start(mod));
            const split_plan plan = draw_split(rng, g);
            const both_loops runs = run_both_loops(mod, flags, g.in, plan);
            const auto &once = runs.once;
            const auto &split = runs.split;
            // Said only of a case that fails.
            const auto where = [&] {
                std::ostringstream w;
                w << describe(g.in, flags) << "\n  cuts";
                for (size_t c : plan.cuts)
                    w << ' ' << c;
                w << "\n  rooms";
                for (size_t r : plan.rooms)
                    w << ' ' << r;
                return w.str();
            };
            ASSERT_TRUE(matches_model(once[0], m)) << "one call\n  " << where();
            ASSERT_TRUE(same_trace(once[0], once[1])) << "one call\n  " << where();
            ASSERT_TRUE(same_run(split[0], once[0])) << "split\n  " << where();
            ASSERT_TRUE(same_trace(split[0], split[1])) << "split\n  " << where();
            ASSERT_EQ(split[0].non_id, 0u) << where();
            state c1(compiled->from, compiled->to, flags), c2(compiled->from, compiled->to, flags);
            ASSERT_TRUE(same_trace(drive_once(c1.get(), g.in, compiled->bound), once[1]))
                << "compiled, one call\n  " << where();
            ASSERT_TRUE(same_trace(drive_split(c2.get(), g.in, plan, compiled->bound), split[1]))
                << "compiled, split\n  " << where();
        }
    }
}

// The exact spot the bulk property keeps clear of: a possible form cut by a
// call boundary fails, and a real form begins inside it or right at the cut
// ("IL" | "IL--41", "N" | "NI--41", and with both bits "NI" | "L--41").  A
// single call restores that form; so must a split run.
TEST_P(Properties, FormRightAfterFailedSplitForm) {
    SKIP_WITHOUT_CHARMAP();
    const loaded_module &mod = *GetParam();
    static const char *const partial[] = {"I",  "IL",  "IL-",  "IL--",  "IL--4", "N",
                                          "NI", "NI-", "NI--", "NI--b", "x"};
    static const char *const forms[] = {"IL--41", "NI--b0", "IL--8f"};
    static const int illegal_bits[] = {DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL};
    const korean_mix mix(edition_of(mod));
    std::mt19937 rng(2004);
    int hidden = 0;
    for (int round = 0; round < 300; ++round) {
        // The first rounds have the spot alone, so a failure shows the
        // shortest input first.
        const bool bare = round < 40;
        const bytes head = bare ? bytes{} : mix.make(rng, rng() % 4).in;
        const bytes tail = bare ? bytes{} : mix.make(rng, rng() % 4).in;
        const bytes spot = to_bytes(std::string(partial[rng() % std::size(partial)]) +
                                    forms[rng() % std::size(forms)]);
        bytes in = head;
        in.insert(in.end(), spot.begin(), spot.end());
        in.insert(in.end(), tail.begin(), tail.end());
        const int flags = RESTORE_BITS | illegal_bits[rng() % std::size(illegal_bits)];
        const model_result m =
            model(in, flags, target_writer(mod), edition_of(mod), target_start(mod));
        iconv_state *a = mod.open_attr(flags, nullptr);
        const run_result once = drive_once(a, in, mod.iconv);
        mod.close(a);
        ASSERT_TRUE(matches_model(once, m)) << describe(in, flags);
        for (size_t cut = head.size() + 1; cut < head.size() + spot.size(); ++cut) {
            if (!cut_hides_form(in, m, cut, flags)) continue;
            ++hidden;
            iconv_state *b = mod.open_attr(flags, nullptr);
            const run_result split = drive(b, in, {cut}, {100}, 1, mod.iconv);
            mod.close(b);
            ASSERT_TRUE(same_run(split, once)) << describe(in, flags) << "\n  cut at " << cut;
        }
    }
    EXPECT_GT(hidden, 100) << "the generator no longer reaches the spot";
}

// ---------------------------------------------------------------------------
// Lossless round trip: text in a module's target encoding through the
// reverse pair with HEX_NON_ID (what CP949 lacks becomes NI--XX per input
// byte) and back through the module with RESTORE_HEX_NON_ID gives the
// original bytes.

std::u32string random_text(std::mt19937 &rng) {
    std::u32string s(rng() % 40, U'\0');
    for (auto &c : s) {
        uint32_t v;
        switch (rng() % 10) {
        case 0: v = static_cast<uint32_t>("NI--0123456789abcdefABCDEF"[rng() % 26]); break;
        case 1: v = 1 + rng() % 0x7F; break;
        case 2: v = 0xAC00 + rng() % (0xD7A4 - 0xAC00); break;
        case 3: v = 0x4E00 + rng() % 0x5200; break;
        case 4: v = 0x2000 + rng() % 0x1400; break;
        case 5: v = 0xF700 + rng() % 0x200; break;
        case 6: v = 0x10000 + rng() % 0x100000; break;
        case 7: v = 0x80 + rng() % 0x780; break;
        case 8: v = 0xE000 + rng() % 0x2000; break; // up to U+FFFF; non-characters swapped below
        default: v = rng() % 8 ? 0x3000 + rng() % 0x400 : 0; break;
        }
        if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFEFF || v == 0xFFFE || v == 0xFFFF) v = 0xFF21;
        c = static_cast<char32_t>(v);
    }
    // Literal "NI--" with two hex digits would itself be restored: break it.
    for (size_t i = 0; i + 6 <= s.size(); ++i)
        if (s.compare(i, 4, U"NI--") == 0 && s[i + 4] < 0x80 &&
            hex_value(static_cast<unsigned char>(s[i + 4])) >= 0 && s[i + 5] < 0x80 &&
            hex_value(static_cast<unsigned char>(s[i + 5])) >= 0)
            s[i + 5] = U'G';
    return s;
}

// The reverse pair's source: the module's target encoding, read by the
// descriptor of that name.
const encoding_desc &reader_of(const loaded_module &mod) {
    static const struct {
        const char *name;
        const encoding_desc &desc;
    } readers[] = {{"UCS-4LE", ucs4le_desc},   {"UCS-4BE", ucs4be_desc},   {"UTF-8", utf8_desc},
                   {"UTF-16LE", utf16le_desc}, {"UTF-16BE", utf16be_desc}, {"UTF-16", utf16_desc},
                   {"UTF-32", utf32_desc}};
    for (const auto &r : readers)
        if (mod.to == r.name) return r.desc;
    throw std::runtime_error("no reader for " + mod.to);
}

// The code a value has through the source's own descriptor, which needs no
// table: the user-defined rows, and what the edition added.
std::optional<uint32_t> table_free_code(uint32_t v, cp949_oracle::edition e) {
    if (const auto code = cp949_oracle::user_code(v, e)) return code;
    return cp949_oracle::added_code(v, e);
}

// What the reverse pair must write, from the characters and the forms of
// the lacking ones in the module's target.
bytes reverse_expected(const loaded_module &mod, const std::u32string &s, size_t &non_id) {
    bytes out;
    non_id = 0;
    for (char32_t c : s) {
        const uint32_t v = c;
        if (v < 0x80) {
            out.push_back(static_cast<unsigned char>(v));
        } else if (const auto code = table_free_code(v, edition_of(mod))) {
            out.push_back(static_cast<unsigned char>(*code >> 8));
            out.push_back(static_cast<unsigned char>(*code));
        } else {
            const bytes &form = target_form(mod, v);
            non_id += form.size();
            for (unsigned char b : form) {
                for (char ch :
                     {'N', 'I', '-', '-', "0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]})
                    out.push_back(static_cast<unsigned char>(ch));
            }
        }
    }
    return out;
}

// A marked target's output less its mark, which goes before the first
// character written, after the bytes of any restored forms before it.
bytes without_mark(const loaded_module &mod, bytes out) {
    const bytes start = target_start(mod);
    if (start.empty()) return out;
    for (size_t i = 0; i + start.size() <= out.size(); i += start.size())
        if (std::equal(start.begin(), start.end(), out.begin() + static_cast<std::ptrdiff_t>(i))) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i),
                      out.begin() + static_cast<std::ptrdiff_t>(i + start.size()));
            return out;
        }
    return out;
}

TEST_P(Properties, HexNonIdRoundTripIsLossless) {
    SKIP_WITHOUT_CHARMAP();
    const loaded_module &mod = *GetParam();
    std::mt19937 rng(2002);
    for (int round = 0; round < 1500; ++round) {
        const std::u32string text = random_text(rng);
        const bytes original = in_target(mod, ucs4le(text));
        size_t non_id = 0;
        const bytes want_mid = reverse_expected(mod, text, non_id);
        // Said only of a case that fails.
        const auto where = [&] { return "text [" + hex(original) + "]"; };
        const auto same_bytes = [](const bytes &got, const bytes &want) {
            if (got == want) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "got [" << hex(got) << "]\n want [" << hex(want) << "]";
        };

        // There: the reverse pair, in one call and split.
        bytes mid;
        {
            state st(reader_of(mod), source_desc_of(mod), HEX_NON_ID);
            const run_result once = drive_once(st.get(), original, _generic_iconv);
            ASSERT_EQ(once.fault, "") << where();
            ASSERT_EQ(once.err, 0) << where();
            ASSERT_TRUE(same_bytes(once.out, want_mid)) << where();
            ASSERT_EQ(once.non_id, non_id) << "non-identical byte count; " << where();
            mid = once.out;
        }
        {
            state st(reader_of(mod), source_desc_of(mod), HEX_NON_ID);
            generated g{original, {}};
            const run_result split = drive(st.get(), original, cut_points(rng, g), room_sizes(rng),
                                           rng(), _generic_iconv);
            ASSERT_EQ(split.fault, "") << where();
            ASSERT_EQ(split.err, 0) << where();
            ASSERT_TRUE(same_bytes(split.out, want_mid)) << "split; " << where();
        }

        // And back: the module, in one call and split.
        const int flags = RESTORE_HEX_NON_ID;
        iconv_state *a = mod.open_attr(flags, nullptr);
        const run_result back = drive_once(a, mid, mod.iconv);
        mod.close(a);
        ASSERT_EQ(back.fault, "") << where();
        ASSERT_EQ(back.err, 0) << where();
        ASSERT_TRUE(same_bytes(without_mark(mod, back.out), original)) << "back; " << where();

        generated g{mid, {}};
        const std::vector<size_t> cuts = cut_points(rng, g);
        iconv_state *b = mod.open_attr(flags, nullptr);
        const run_result split = drive(b, mid, cuts, room_sizes(rng), rng(), mod.iconv);
        mod.close(b);
        ASSERT_EQ(split.fault, "") << where();
        ASSERT_EQ(split.err, 0) << where();
        ASSERT_TRUE(same_bytes(without_mark(mod, split.out), original))
            << "back, split; " << where();
    }
}

// ---------------------------------------------------------------------------
// The behaviour word is read per character: switching it between calls with
// CTL_SET_FLAGS gives the concatenation of what each part gives on its own.
// The parts end at character boundaries where no possible form is pending.

TEST_P(Properties, BehaviourWordSwitchesBetweenCalls) {
    SKIP_WITHOUT_CHARMAP();
    const loaded_module &mod = *GetParam();
    const korean_mix mix(edition_of(mod));
    const std::vector<int> words = behaviour_words();
    std::mt19937 rng(2003);
    size_t switches = 0;
    for (int round = 0; round < 2500; ++round) {
        const generated g = round % 4 == 3 ? byte_soup(rng) : mix.make(rng, 4 + rng() % 16);
        const bytes &in = g.in;
        std::vector<size_t> bounds; // character boundaries
        for (size_t i = 0; i < in.size();) {
            const size_t n = cp949_oracle::next(&in[i], in.size() - i, edition_of(mod)).length;
            if (n == 0) break;
            i += n;
            if (i < in.size()) bounds.push_back(i);
        }
        std::vector<std::pair<size_t, int>> parts; // (end, flags)
        bool seen_mark = false;
        size_t begin = 0;
        int flags = words[rng() % words.size()] | inert_bits(rng);
        for (size_t b : bounds) {
            if (rng() % 5 != 0) continue;
            const bytes seg(in.begin() + static_cast<std::ptrdiff_t>(begin),
                            in.begin() + static_cast<std::ptrdiff_t>(b));
            const model_result m = model(seg, flags, put_ucs4le, edition_of(mod));
            bool pending = false;
            for (size_t s = seg.size() > 5 ? seg.size() - 5 : 0; s < seg.size(); ++s)
                if (m.tried[s] && form_match(seg, s, seg.size(), flags) == seg.size() - s)
                    pending = true;
            if (pending) continue;
            parts.emplace_back(b, flags);
            begin = b;
            flags = words[rng() % words.size()] | inert_bits(rng);
        }
        parts.emplace_back(in.size(), flags);

        iconv_state *cd = mod.open_attr(0, nullptr);
        bytes got, want;
        begin = 0;
        for (const auto &[end, w] : parts) {
            const bytes seg(in.begin() + static_cast<std::ptrdiff_t>(begin),
                            in.begin() + static_cast<std::ptrdiff_t>(end));
            begin = end;
            int word = w, back = -1;
            ASSERT_EQ(mod.iconvctl(cd, CTL_SET_FLAGS, &word), 0);
            ASSERT_EQ(mod.iconvctl(cd, CTL_GET_FLAGS, &back), 0);
            ASSERT_EQ(back, w);
            ++switches;
            iconv_state *fresh = mod.open_attr(w, nullptr);
            const call_result alone = convert_once(fresh, seg, 24 * seg.size() + 64, mod.iconv);
            const call_result alone_flush = flush(fresh, 24 * seg.size() + 64, mod.iconv);
            mod.close(fresh);
            const call_result chained = convert_once(cd, seg, 24 * seg.size() + 64, mod.iconv);
            ASSERT_EQ(chained.ret, alone.ret) << describe(in, w);
            ASSERT_EQ(chained.err, alone.err) << describe(in, w);
            ASSERT_EQ(chained.consumed, alone.consumed) << describe(in, w);
            got.insert(got.end(), chained.out.begin(), chained.out.end());
            // A fresh handle of a marked target starts with the mark, which
            // the one handle writes once.
            bytes alone_out = alone.out;
            alone_out.insert(alone_out.end(), alone_flush.out.begin(), alone_flush.out.end());
            // (after the bytes of forms restored before its first character)
            const bytes start = target_start(mod);
            const auto mark =
                std::search(alone_out.begin(), alone_out.end(), start.begin(), start.end());
            if (!start.empty() && mark != alone_out.end() && seen_mark)
                alone_out.erase(mark, mark + static_cast<std::ptrdiff_t>(start.size()));
            else if (!start.empty() && mark != alone_out.end())
                seen_mark = true;
            want.insert(want.end(), alone_out.begin(), alone_out.end());
            if (alone.ret == FAIL) break;
        }
        const call_result last_flush = flush(cd, 24 * in.size() + 64, mod.iconv);
        mod.close(cd);
        ASSERT_EQ(last_flush.ret, 0u);
        got.insert(got.end(), last_flush.out.begin(), last_flush.out.end());
        std::ostringstream where;
        where << "input [" << hex(in) << "]\n  parts (end, flags):";
        for (const auto &[end, w] : parts)
            where << " (" << end << ", 0x" << std::hex << w << std::dec << ")";
        ASSERT_EQ(hex(got), hex(want)) << where.str();
    }
    EXPECT_GT(switches, 10000u);
}

// ---------------------------------------------------------------------------
// The modules to MS-CP949: text in the module's source with characters that
// CP949 has, characters it lacks, text shaped like hex forms, and bytes the
// source rejects.  However cut, a run gives what one call gives, and the
// module's bound loop (with its bulk run) and the general loop agree call by
// call, under every mix of the behaviour bits.

class ToCp949 : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(ToCp949, ToCp949, ::testing::ValuesIn(modules_to_korean_from_unicode()),
                         module_name);

generated unicode_mix(const loaded_module &mod, std::mt19937 &rng) {
    static const char32_t pool[] = {U'a',   U'Z',   U'\n',   U'-',   U'I',   U'L',
                                    U'N',   U'4',   U'e',    0,      0xAC00, 0xD7A3,
                                    0x3131, 0x4E00, 0xF900,  0xF700, 0xF7BB, 0xE9,
                                    0x20AC, 0xAE,   0x1F600, 0xFFFD, 0xFEFF, 0x10FFFF};
    static const char *const forms[] = {"IL--41", "NI--e9", "IL--C3", "NI--00", "IL-", "NI--4"};
    generated g;
    for (size_t n = 1 + rng() % 24; n > 0; --n) {
        g.marks.push_back(g.in.size());
        bytes piece;
        const unsigned kind = rng() % 8;
        if (kind == 0) {
            const std::string f = forms[rng() % std::size(forms)];
            for (char c : f)
                piece = piece + in_source(mod, ucs4le({static_cast<unsigned char>(c)}));
        } else if (kind == 1) {
            piece = {static_cast<unsigned char>(0x80 + rng() % 0x80)}; // rejected by most
        } else {
            piece = in_source(mod, ucs4le({static_cast<uint32_t>(pool[rng() % std::size(pool)])}));
        }
        g.in.insert(g.in.end(), piece.begin(), piece.end());
    }
    return g;
}

TEST_P(ToCp949, SplittingChangesNothingAndTheBulkRunIsThePlainPath) {
    const loaded_module &mod = *GetParam();
    std::mt19937 rng(949);
    static const int non_id_bits[] = {0, DISCARD_NON_ID, HEX_NON_ID, TRANSLITERATE,
                                      DISCARD_NON_ID | HEX_NON_ID};
    const std::vector<int> words = behaviour_words();
    for (int round = 0; round < 120; ++round) {
        const generated g = round % 4 == 3 ? byte_soup(rng) : unicode_mix(mod, rng);
        for (int base : words) {
            const int flags = base | non_id_bits[rng() % std::size(non_id_bits)];
            const split_plan plan = draw_split(rng, g);
            const both_loops runs = run_both_loops(mod, flags, g.in, plan);
            const auto &once = runs.once;
            const auto &split = runs.split;
            const std::string where = describe(g.in, flags);
            ASSERT_TRUE(same_trace(once[0], once[1])) << "one call\n  " << where;
            ASSERT_TRUE(same_run(split[0], once[0])) << "split\n  " << where;
            ASSERT_TRUE(same_trace(split[0], split[1])) << "split\n  " << where;
        }
    }
}

} // namespace
