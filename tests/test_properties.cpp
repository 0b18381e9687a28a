// Properties of illegal-input handling, flushing and hex restoration over
// generated input: Korean text mixed with illegal bytes and hex forms, and
// byte soup.  The expected output comes from a small reference model written
// from the encoding's byte classes and the published mapping table, so that a
// fault shared by every way of calling the engine is still caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

namespace {

constexpr size_t FAIL = static_cast<size_t>(-1);
constexpr int RESTORE_BITS = RESTORE_HEX_ILLEGAL | RESTORE_HEX_NON_ID;

size_t module_iconv(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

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

std::string describe(const bytes &in, int flags) {
    std::ostringstream s;
    s << "flags 0x" << std::hex << flags << " input [" << hex(in) << "]";
    return s.str();
}

// ---------------------------------------------------------------------------
// Reference model of one call with ample room followed by a flush.

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void put_ucs4(bytes &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The trail bytes that the encoding's byte classes allow under a lead byte.
bool trail_allowed(unsigned lead, unsigned trail) {
    if (lead >= 0xC7) return trail >= 0xA1 && trail <= 0xFE;
    return (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
           (trail >= 0x81 && trail <= 0xFE);
}

// Unicode value of a well-formed two-byte code, or 0 when it has none.  The
// user rows go by their arithmetic, the rest straight to the table.
uint32_t code_value(unsigned lead, unsigned trail) {
    if (lead == 0xC9) return CP949_UDA_BASE + (trail - 0xA1);
    if (lead == 0xFE) return CP949_UDA_BASE + 0x5E + (trail - 0xA1);
    const uint32_t code = lead << 8 | trail;
    const cp949_mapping_entry *end = uhang_uni_tbl + UHANG_UNI_TBL_LEN;
    const cp949_mapping_entry *e =
        std::lower_bound(uhang_uni_tbl, end, code,
                         [](const cp949_mapping_entry &x, uint32_t k) { return x.key < k; });
    return e != end && e->key == code ? e->value : 0;
}

// What the bytes at `pos` are: a character (its value), an illegal
// sequence, or a lead byte cut short by the end of the input (length 0).
// 0x80 and 0xFF lead nothing; an ASCII byte after a lead byte belongs to it
// only when the two make a character; a rejected trail from 0x80 up goes with
// its lead byte.
struct unit {
    size_t len;
    uint32_t value; // 0 for illegal bytes
};

unit unit_at(const bytes &in, size_t pos) {
    const unsigned lead = in[pos];
    if (lead < 0x80) return {1, lead == 0 ? UINT32_MAX : lead};
    if (lead == 0x80 || lead == 0xFF) return {1, 0};
    if (pos + 1 == in.size()) return {0, 0};
    const unsigned trail = in[pos + 1];
    const uint32_t v = trail_allowed(lead, trail) ? code_value(lead, trail) : 0;
    return {v != 0 || trail >= 0x80 ? 2u : 1u, v};
}

// How many bytes from `at` (looking no further than `end`) agree with a hex
// form that the restoration bits of `flags` would recognise: 6 is a form.
size_t form_match(const bytes &in, size_t at, size_t end, int flags) {
    const char *prefix = nullptr;
    if ((flags & RESTORE_HEX_ILLEGAL) && in[at] == 'I') prefix = "IL--";
    if ((flags & RESTORE_HEX_NON_ID) && in[at] == 'N') prefix = "NI--";
    if (prefix == nullptr) return 0;
    size_t k = 0;
    for (; k < 6 && at + k < end; ++k) {
        const unsigned char c = in[at + k];
        if (k < 4 ? c != static_cast<unsigned char>(prefix[k]) : hex_value(c) < 0) break;
    }
    return k;
}

struct model_result {
    bytes out;
    int err = 0;
    size_t consumed = 0;
    std::vector<bool> tried; // positions where a character (or a form) begins
};

model_result model(const bytes &in, int flags) {
    model_result m;
    m.tried.assign(in.size() + 1, false);
    size_t pos = 0;
    while (pos < in.size()) {
        m.tried[pos] = true;
        if ((flags & RESTORE_BITS) && form_match(in, pos, in.size(), flags) == 6) {
            m.out.push_back(
                static_cast<unsigned char>(hex_value(in[pos + 4]) * 16 + hex_value(in[pos + 5])));
            pos += 6;
            continue;
        }
        const unit u = unit_at(in, pos);
        if (u.len == 0) {
            m.err = EINVAL;
            break;
        }
        if (u.value != 0) {
            put_ucs4(m.out, u.value == UINT32_MAX ? 0 : u.value);
        } else if (flags & DISCARD_ILLEGAL) {
        } else if (flags & REPLACE_ILLEGAL) {
            put_ucs4(m.out, '?');
        } else if (flags & HEX_ILLEGAL) {
            for (size_t i = pos; i < pos + u.len; ++i)
                for (unsigned c : {'I', 'L', '-', '-', "0123456789ABCDEF"[in[i] >> 4],
                                   "0123456789ABCDEF"[in[i] & 15]})
                    put_ucs4(m.out, c);
        } else {
            m.err = EILSEQ;
            break;
        }
        pos += u.len;
    }
    m.consumed = pos;
    return m;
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

// ---------------------------------------------------------------------------
// Driving a handle the way a streaming host does, recording every call.

struct call_rec {
    bool flush;
    size_t ret;
    int err;
    size_t consumed;
    bytes out;
    bool operator==(const call_rec &) const = default;
};

std::string show(const call_rec &c) {
    std::ostringstream s;
    s << (c.flush ? "flush" : "call") << " ret " << static_cast<long long>(c.ret) << " errno "
      << c.err << " consumed " << c.consumed << " out [" << hex(c.out) << "]";
    return s.str();
}

struct run_result {
    bytes out;
    int err = 0;         // errno of the call that ended the run, 0 when none
    size_t consumed = 0; // input bytes consumed in all
    size_t non_id = 0;   // sum of the successful calls' results
    std::string fault;   // a broken call contract, empty when none
    std::vector<call_rec> trace;
};

// One call over `len` bytes at `data` with `room` bytes of output; checks
// that pointers and counts agree and that nothing lands past the room.
call_rec one_call(iconv_state *cd, const unsigned char *data, size_t len, size_t room,
                  convert_fn fn, std::string &fault) {
    static unsigned char nothing = 0;
    if (data == nullptr) data = &nothing;
    bytes buf(room + 8, 0xEE);
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(data));
    char *op = reinterpret_cast<char *>(buf.data());
    size_t il = len, ol = room;
    errno = 12345;
    const size_t r = fn(cd, &ip, &il, &op, &ol);
    const int e = errno;
    if (il > len || ip != reinterpret_cast<const char *>(data) + (len - il))
        fault = "input pointer and count disagree";
    else if (ol > room || op != reinterpret_cast<char *>(buf.data()) + (room - ol))
        fault = "output pointer and count disagree";
    else if (std::any_of(buf.begin() + static_cast<std::ptrdiff_t>(room), buf.end(),
                         [](unsigned char b) { return b != 0xEE; }))
        fault = "wrote past the output room";
    else if (r == FAIL && cd->error != e)
        fault = "error field and errno differ";
    else if (r != FAIL && e != 0)
        fault = "errno not 0 after a successful call";
    buf.resize(room - std::min(ol, room));
    return {false, r, e, len - std::min(il, len), buf};
}

call_rec flush_call(iconv_state *cd, size_t room, convert_fn fn, std::string &fault) {
    call_result f = flush(cd, room, fn);
    if (f.ret == FAIL && f.err != E2BIG) fault = "flush failed other than with E2BIG";
    if (f.ret == FAIL && !f.out.empty()) fault = "failed flush wrote something";
    return {true, f.ret, f.ret == FAIL ? f.err : 0, 0, f.out};
}

// Feeds `in` in pieces ending at `cuts` (ascending, inside the input), with
// output rooms drawn from `rooms` per call.  After E2BIG it calls again (with
// twice the room when the last call made no progress), an EINVAL tail is
// carried into the next piece, any other error ends the run; at the end the
// handle is flushed.  With `empty_calls`, some pieces are preceded by a call
// with no input bytes, which must neither convert nor flush.
run_result drive(iconv_state *cd, const bytes &in, const std::vector<size_t> &cuts,
                 const std::vector<size_t> &rooms, uint32_t seed, convert_fn fn,
                 bool empty_calls = false) {
    std::mt19937 rng(seed);
    auto next_room = [&] { return rooms[rng() % rooms.size()]; };
    run_result res;
    auto record = [&](const call_rec &c) {
        res.trace.push_back(c);
        res.out.insert(res.out.end(), c.out.begin(), c.out.end());
        res.consumed += c.consumed;
        if (c.ret != FAIL) res.non_id += c.ret;
    };
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    bytes piece;
    size_t from = 0;
    for (size_t end : ends) {
        if (end <= from) continue;
        piece.insert(piece.end(), in.begin() + static_cast<std::ptrdiff_t>(from),
                     in.begin() + static_cast<std::ptrdiff_t>(end));
        from = end;
        const bool last = end == in.size();
        if (empty_calls && rng() % 4 == 0) {
            call_rec c = one_call(cd, piece.data(), 0, next_room(), fn, res.fault);
            record(c);
            if (c.ret != 0 || c.err != 0 || !c.out.empty()) res.fault = "empty call did something";
            if (!res.fault.empty()) return res;
        }
        size_t off = 0, room = next_room();
        while (off < piece.size()) {
            call_rec c = one_call(cd, piece.data() + off, piece.size() - off, room, fn, res.fault);
            record(c);
            off += c.consumed;
            if (res.trace.size() > 100000) res.fault = "too many calls";
            if (!res.fault.empty()) return res;
            if (c.ret != FAIL) {
                if (off != piece.size()) res.fault = "success with input left";
                break;
            }
            if (c.err == E2BIG) {
                room = c.consumed == 0 && c.out.empty() ? room * 2 : next_room();
                if (room > 4096) res.fault = "E2BIG without progress however large the room";
                if (!res.fault.empty()) return res;
                continue;
            }
            if (c.err == EINVAL && !last) break;
            res.err = c.err;
            return res;
        }
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(off));
    }
    for (size_t room = next_room();; room *= 2) {
        call_rec c = flush_call(cd, room, fn, res.fault);
        record(c);
        if (!res.fault.empty() || c.ret != FAIL) break;
        if (room > 4096) {
            res.fault = "flush never fits";
            break;
        }
    }
    return res;
}

// One call with ample room, then a flush.
run_result drive_once(iconv_state *cd, const bytes &in, convert_fn fn) {
    return drive(cd, in, {}, {24 * in.size() + 64}, 1, fn);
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
    for (size_t i = 0; i < std::max(a.trace.size(), b.trace.size()); ++i) {
        if (i >= a.trace.size() || i >= b.trace.size())
            return ::testing::AssertionFailure() << "call counts differ at call " << i;
        if (!(a.trace[i] == b.trace[i]))
            return ::testing::AssertionFailure()
                   << "call " << i << ":\n  bound   " << show(a.trace[i]) << "\n  general "
                   << show(b.trace[i]);
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Generated input.

bytes sample_text() {
    auto b = read_file(std::string(ICV_TEST_DATA_DIR) + "/sample.txt");
    if (!b) ADD_FAILURE() << "tests/data/sample.txt is missing";
    return b.value_or(bytes{});
}

struct generated {
    bytes in;
    std::vector<size_t> marks; // positions in and around hex forms and pairs
};

class korean_mix {
  public:
    korean_mix() {
        const bytes s = sample_text();
        for (size_t i = 0; i < s.size();) {
            size_t n = s[i] >= 0x80 && i + 1 < s.size() ? 2 : 1;
            chars_.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(i),
                                s.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        }
    }

    generated make(std::mt19937 &rng, size_t tokens) const {
        static const char *const broken[] = {"IL--8G", "IL-4",    "il--41",  "IIL--41", "IL--",
                                             "NI-",    "IL--4",   "NNI--41", "IL--414", "NI--4",
                                             "IL-41",  "IL--g1",  "I",       "N",       "L",
                                             "-",      "NIL--41", "NI--",    "ni--b0",  "Il--41"};
        static const unsigned char rejected[][2] = {{0x81, 0x20}, {0xB0, 0x0A}, {0xC9, 0x41},
                                                    {0xFE, 0x41}, {0x81, 0x5B}, {0x81, 0x80},
                                                    {0xFE, 0xFF}, {0xC7, 0x49}, {0xA1, 0x2D}};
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
                    add(chars_[at + i], false);
                break;
            }
            case 5:
            case 6: {
                const auto &p = rejected[rng() % std::size(rejected)];
                add({p[0], p[1]}, true);
                break;
            }
            case 7: {
                const auto &p = pairs[rng() % std::size(pairs)];
                add({p[0], p[1]}, true);
                break;
            }
            case 8: { // user rows
                add({static_cast<unsigned char>(rng() % 2 ? 0xC9 : 0xFE),
                     static_cast<unsigned char>(0xA1 + rng() % 94)},
                    false);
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
    std::vector<bytes> chars_;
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

// ---------------------------------------------------------------------------

// However the input is cut and however small the output rooms, a split run
// gives byte for byte the output, errno and input offset of one call with
// ample room (and both equal the model); the module's bound loop and the
// general loop agree call by call.
TEST(Properties, SplittingChangesNothing) {
    const korean_mix mix;
    const std::vector<int> words = behaviour_words();
    std::mt19937 rng(2001);
    for (int round = 0; round < 320; ++round) {
        const generated g = round % 3 == 2 ? byte_soup(rng) : mix.make(rng, 4 + rng() % 20);
        for (int base : words) {
            const int flags = base | inert_bits(rng);
            const model_result m = model(g.in, flags);
            const std::vector<size_t> cuts = cut_points(rng, g);
            const std::vector<size_t> rooms = room_sizes(rng);
            const uint32_t seed = rng();
            const bool empty_calls = rng() % 4 == 0;
            run_result once[2], split[2];
            const convert_fn fns[2] = {module_iconv, _generic_iconv};
            for (int f = 0; f < 2; ++f) {
                iconv_state *a = _icv_open_attr(flags, nullptr);
                once[f] = drive_once(a, g.in, fns[f]);
                _icv_close(a);
                iconv_state *b = _icv_open_attr(flags, nullptr);
                split[f] = drive(b, g.in, cuts, rooms, seed, fns[f], empty_calls);
                _icv_close(b);
            }
            std::ostringstream where;
            where << describe(g.in, flags) << "\n  cuts";
            for (size_t c : cuts)
                where << ' ' << c;
            where << "\n  rooms";
            for (size_t r : rooms)
                where << ' ' << r;
            ASSERT_TRUE(matches_model(once[0], m)) << "one call\n  " << where.str();
            ASSERT_TRUE(same_trace(once[0], once[1])) << "one call\n  " << where.str();
            ASSERT_TRUE(same_run(split[0], once[0])) << "split\n  " << where.str();
            ASSERT_TRUE(same_trace(split[0], split[1])) << "split\n  " << where.str();
            ASSERT_EQ(split[0].non_id, 0u) << where.str();
        }
    }
}

// The exact spot the bulk property keeps clear of: a possible form cut by a
// call boundary fails, and a real form begins inside it or right at the cut
// ("IL" | "IL--41", "N" | "NI--41", and with both bits "NI" | "L--41").  A
// single call restores that form; so must a split run.
TEST(Properties, FormRightAfterFailedSplitForm) {
    static const char *const partial[] = {"I",  "IL",  "IL-",  "IL--",  "IL--4", "N",
                                          "NI", "NI-", "NI--", "NI--b", "x"};
    static const char *const forms[] = {"IL--41", "NI--b0", "IL--8f"};
    static const int illegal_bits[] = {DISCARD_ILLEGAL, REPLACE_ILLEGAL, HEX_ILLEGAL};
    const korean_mix mix;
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
        const model_result m = model(in, flags);
        iconv_state *a = _icv_open_attr(flags, nullptr);
        const run_result once = drive_once(a, in, module_iconv);
        _icv_close(a);
        ASSERT_TRUE(matches_model(once, m)) << describe(in, flags);
        for (size_t cut = head.size() + 1; cut < head.size() + spot.size(); ++cut) {
            if (!cut_hides_form(in, m, cut, flags)) continue;
            ++hidden;
            iconv_state *b = _icv_open_attr(flags, nullptr);
            const run_result split = drive(b, in, {cut}, {100}, 1, module_iconv);
            _icv_close(b);
            ASSERT_TRUE(same_run(split, once)) << describe(in, flags) << "\n  cut at " << cut;
        }
    }
    EXPECT_GT(hidden, 100) << "the generator no longer reaches the spot";
}

// ---------------------------------------------------------------------------
// Lossless round trip: UCS-4LE text through the reverse pair with HEX_NON_ID
// (what CP949 lacks becomes NI--XX per input byte) and back through the
// module with RESTORE_HEX_NON_ID gives the original bytes.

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

// What the reverse pair must write, from the characters alone.
bytes reverse_expected(const std::u32string &s, size_t &non_id) {
    bytes out;
    non_id = 0;
    for (char32_t c : s) {
        const uint32_t v = c;
        if (v < 0x80) {
            out.push_back(static_cast<unsigned char>(v));
        } else if (v >= 0xF700 && v <= 0xF75D) {
            out.push_back(0xC9);
            out.push_back(static_cast<unsigned char>(0xA1 + (v - 0xF700)));
        } else if (v >= 0xF75E && v <= 0xF7BB) {
            out.push_back(0xFE);
            out.push_back(static_cast<unsigned char>(0xA1 + (v - 0xF75E)));
        } else {
            non_id += 4;
            for (int i = 0; i < 4; ++i) {
                const unsigned b = (v >> (8 * i)) & 0xFF;
                for (char ch :
                     {'N', 'I', '-', '-', "0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]})
                    out.push_back(static_cast<unsigned char>(ch));
            }
        }
    }
    return out;
}

TEST(Properties, HexNonIdRoundTripIsLossless) {
    std::mt19937 rng(2002);
    for (int round = 0; round < 1500; ++round) {
        const std::u32string text = random_text(rng);
        const bytes original = ucs4le(text);
        size_t non_id = 0;
        const bytes want_mid = reverse_expected(text, non_id);
        std::ostringstream where;
        where << "text [" << hex(original) << "]";

        // There: the reverse pair, in one call and split.
        bytes mid;
        {
            state st(ucs4le_desc, cp949_desc, HEX_NON_ID);
            const run_result once = drive_once(st.get(), original, _generic_iconv);
            ASSERT_EQ(once.fault, "") << where.str();
            ASSERT_EQ(once.err, 0) << where.str();
            ASSERT_EQ(hex(once.out), hex(want_mid)) << where.str();
            ASSERT_EQ(once.non_id, non_id) << "non-identical byte count; " << where.str();
            mid = once.out;
        }
        {
            state st(ucs4le_desc, cp949_desc, HEX_NON_ID);
            generated g{original, {}};
            const run_result split = drive(st.get(), original, cut_points(rng, g), room_sizes(rng),
                                           rng(), _generic_iconv);
            ASSERT_EQ(split.fault, "") << where.str();
            ASSERT_EQ(split.err, 0) << where.str();
            ASSERT_EQ(hex(split.out), hex(want_mid)) << "split; " << where.str();
        }

        // And back: the module, in one call and split.
        const int flags = RESTORE_HEX_NON_ID;
        iconv_state *a = _icv_open_attr(flags, nullptr);
        const run_result back = drive_once(a, mid, module_iconv);
        _icv_close(a);
        ASSERT_EQ(back.fault, "") << where.str();
        ASSERT_EQ(back.err, 0) << where.str();
        ASSERT_EQ(hex(back.out), hex(original)) << "back; " << where.str();

        const model_result m = model(mid, flags);
        generated g{mid, {}};
        const std::vector<size_t> cuts = cut_points(rng, g);
        iconv_state *b = _icv_open_attr(flags, nullptr);
        const run_result split = drive(b, mid, cuts, room_sizes(rng), rng(), module_iconv);
        _icv_close(b);
        ASSERT_EQ(split.fault, "") << where.str();
        ASSERT_EQ(split.err, 0) << where.str();
        ASSERT_EQ(hex(split.out), hex(original)) << "back, split; " << where.str();
    }
}

// ---------------------------------------------------------------------------
// The behaviour word is read per character: switching it between calls with
// CTL_SET_FLAGS gives the concatenation of what each part gives on its own.
// The parts end at character boundaries where no possible form is pending.

TEST(Properties, BehaviourWordSwitchesBetweenCalls) {
    const korean_mix mix;
    const std::vector<int> words = behaviour_words();
    std::mt19937 rng(2003);
    size_t switches = 0;
    for (int round = 0; round < 2500; ++round) {
        const generated g = round % 4 == 3 ? byte_soup(rng) : mix.make(rng, 4 + rng() % 16);
        const bytes &in = g.in;
        // Boundaries of characters and illegal sequences, up to a lead byte
        // cut short by the end.
        std::vector<size_t> bounds;
        for (size_t i = 0, n; i < in.size() && (n = unit_at(in, i).len) != 0; i += n)
            if (i > 0) bounds.push_back(i);
        std::vector<std::pair<size_t, int>> parts; // (end, flags)
        size_t begin = 0;
        int flags = words[rng() % words.size()] | inert_bits(rng);
        for (size_t b : bounds) {
            if (rng() % 5 != 0) continue;
            const bytes seg(in.begin() + static_cast<std::ptrdiff_t>(begin),
                            in.begin() + static_cast<std::ptrdiff_t>(b));
            const model_result m = model(seg, flags);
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

        iconv_state *cd = _icv_open_attr(0, nullptr);
        bytes got, want;
        begin = 0;
        for (const auto &[end, w] : parts) {
            const bytes seg(in.begin() + static_cast<std::ptrdiff_t>(begin),
                            in.begin() + static_cast<std::ptrdiff_t>(end));
            begin = end;
            int word = w, back = -1;
            ASSERT_EQ(_icv_iconvctl(cd, CTL_SET_FLAGS, &word), 0);
            ASSERT_EQ(_icv_iconvctl(cd, CTL_GET_FLAGS, &back), 0);
            ASSERT_EQ(back, w);
            ++switches;
            iconv_state *fresh = _icv_open_attr(w, nullptr);
            const call_result alone = convert_once(fresh, seg, 24 * seg.size() + 64, module_iconv);
            const call_result alone_flush = flush(fresh, 24 * seg.size() + 64, module_iconv);
            _icv_close(fresh);
            const call_result chained = convert_once(cd, seg, 24 * seg.size() + 64, module_iconv);
            ASSERT_EQ(chained.ret, alone.ret) << describe(in, w);
            ASSERT_EQ(chained.err, alone.err) << describe(in, w);
            ASSERT_EQ(chained.consumed, alone.consumed) << describe(in, w);
            got.insert(got.end(), chained.out.begin(), chained.out.end());
            want.insert(want.end(), alone.out.begin(), alone.out.end());
            want.insert(want.end(), alone_flush.out.begin(), alone_flush.out.end());
            if (alone.ret == FAIL) break;
        }
        const call_result last_flush = flush(cd, 24 * in.size() + 64, module_iconv);
        _icv_close(cd);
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

} // namespace
