/*
 * Builds the benchmark texts: each maker gathers candidate pieces, keeps those that suit the
 * peers, and hands them to repeat_to, which cycles them up to the wanted size. The catalogs are
 * read once per request and shared by the makers, as is one peer_filter with its open converters.
 * Characters are counted when a piece is accepted, so repeating it costs only an addition.
 */
#include "inputs.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "corpus.h"
#include "pairs.h"
#include "peers.h"
#include "tools/corpus/file_contents.h"

namespace {

// At three UTF-8 bytes a syllable, a full piece is 120 bytes, which become 80 in CP949.
constexpr size_t hangul_line_syllables = 40;

// Keeps the pieces the peers accept and agree on; counts their characters
// as four-byte units of output.
class peer_filter {
  public:
    peer_filter()
        : glibc_(open_glibc("UCS-4LE", glibc_source)), icu_(open_icu("UTF-32LE", icu_source)) {}
    // Both converters write little-endian four-byte units without a byte order mark, so their
    // outputs can be compared byte for byte; 12 bytes of output mean 3 characters. A refusal by
    // either, or a difference, gives nullopt. Without ICU, glibc alone decides.
    std::optional<size_t> chars(const std::string &piece) {
        auto g = convert_to_string(*glibc_, piece);
        if (!g) return std::nullopt;
        if (icu_) {
            auto u = convert_to_string(*icu_, piece);
            if (!u || *u != *g) return std::nullopt;
        }
        return g->size() / 4;
    }

  private:
    converter_ptr glibc_, icu_;
};

// Parallel vectors: chars[i] is the count for text[i], so the two must grow together.
struct pieces {
    std::vector<std::string> text;
    std::vector<size_t> chars;
};

// UTF-8 pieces re-encoded to CP949, those the peers do not share left out.
pieces from_utf8(const std::vector<std::string> &utf8, peer_filter &peers, size_t target) {
    pieces p;
    size_t bytes = 0;
    for (const auto &s : utf8) {
        if (bytes >= target) break;
        auto cp = glibc_recode(glibc_source, "UTF-8", s);
        if (!cp || cp->empty()) continue;
        auto n = peers.chars(*cp);
        if (!n) continue;
        // The extra byte stands for the newline that repeat_to may put after the piece.
        bytes += cp->size() + 1;
        p.text.push_back(std::move(*cp));
        p.chars.push_back(*n);
    }
    return p;
}

// The pieces cycled, each ended by `sep`, until `target` bytes.
bench_input repeat_to(std::string name, const pieces &p, size_t target, const std::string &sep) {
    bench_input in{std::move(name), {}, 0};
    // An empty list would make the loop below index nothing and divide by zero in its modulo.
    if (p.text.empty()) die(in.name + ": no piece suits a peer comparison");
    in.bytes.reserve(target + 4096);
    // Only whole pieces are added, so the result can run past `target`: pieces of 4 and 6 bytes
    // with a newline each and a target of 15 give 5, 12, then 17 bytes.
    for (size_t i = 0; in.bytes.size() < target; i = (i + 1) % p.text.size()) {
        in.bytes += p.text[i];
        in.bytes += sep;
        // The separator is a newline or nothing, so its bytes are also its characters.
        in.chars += p.chars[i] + sep.size();
    }
    return in;
}

// Cuts by bytes, not characters, so `every` must be a multiple of the character length; the last
// piece may be shorter.
std::vector<std::string> split(const std::string &s, size_t every) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); i += every)
        out.push_back(s.substr(i, every));
    return out;
}

std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    for (size_t start = 0, nl; start < s.size(); start = nl + 1) {
        // Without a further newline find returns npos, which the minimum turns into the end of the
        // text; `start` then passes the end and the loop stops. Empty lines are dropped: "a\n\nb"
        // gives "a" and "b".
        nl = std::min(s.find('\n', start), s.size());
        if (nl > start) out.push_back(s.substr(start, nl - start));
    }
    return out;
}

bool is_ascii_text(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t';
    });
}

} // namespace

namespace {

struct machine_text {
    corpus::catalog cat;
    std::string sample_path, module_dir;
};

bench_input korean(machine_text &m, peer_filter &peers, size_t target) {
    std::vector<std::string> translated;
    for (const auto &s : m.cat.translations)
        if (!corpus::hangul_only(s).empty()) translated.push_back(s);
    pieces p = from_utf8(translated, peers, target);
    if (p.text.empty()) {
        std::fprintf(stderr, "korean: no Korean catalogs, using %s\n", m.sample_path.c_str());
        // The sample is CP949 already, so its lines go straight to the peers without the recoding
        // in from_utf8.
        auto sample = file_contents(m.sample_path);
        if (!sample) die("cannot read " + m.sample_path);
        for (auto &line : lines_of(*sample))
            if (auto n = peers.chars(line)) {
                p.text.push_back(std::move(line));
                p.chars.push_back(*n);
            }
    }
    return repeat_to("korean", p, target, "\n");
}

bench_input hangul(machine_text &m, peer_filter &peers, size_t target) {
    std::string syllables;
    for (const auto &s : m.cat.translations) {
        // For a target of 1000 this stops at 1500 bytes of UTF-8, which are 500 syllables and so
        // 1000 bytes of CP949.
        if (syllables.size() >= target * 3 / 2) break; // three UTF-8 bytes for two
        syllables += corpus::hangul_only(s);
    }
    if (syllables.empty()) {
        std::fprintf(stderr, "hangul: no Korean catalogs, generating syllables\n");
        syllables = corpus::generated_hangul(std::min<size_t>(target / 2, 1 << 20));
    }
    return repeat_to("hangul",
                     from_utf8(split(syllables, 3 * hangul_line_syllables), peers, target), target,
                     "");
}

bench_input ascii(machine_text &m, peer_filter &peers, size_t target) {
    pieces p;
    size_t bytes = 0;
    for (const auto &s : m.cat.originals) {
        if (bytes >= target) break;
        // The ASCII test holds for an empty string, so that case needs its own check.
        if (s.empty() || !is_ascii_text(s)) continue;
        if (auto n = peers.chars(s)) {
            bytes += s.size() + 1;
            p.text.push_back(s);
            p.chars.push_back(*n);
        }
    }
    if (p.text.empty()) {
        std::fprintf(stderr, "ascii: no catalogs, using a generated sentence\n");
        p.text = {"The quick brown fox jumps over the lazy dog."};
        // One byte is one character in this sentence, so its 44 bytes count as 44 without asking
        // the peers.
        p.chars = {p.text[0].size()};
    }
    return repeat_to("ascii", p, target, "\n");
}

// Every single byte but NUL, then every lead and trail byte pair, in code
// order; the peers decide which of them are codes.  A code the module does
// not map is named and left out: this input times the mapping, it does not
// judge it.
bench_input codes(machine_text &m, peer_filter &peers, size_t target) {
    auto entry_points = load_module(m.module_dir + "/" + pairs[0].module);
    if (entry_points == nullptr) die(std::string(pairs[0].module) + " is not built");
    converter_ptr module = open_module(std::move(entry_points));
    pieces p;
    // These 127 bytes are taken without asking the peers or the module.
    for (int b = 1; b < 0x80; ++b)
        p.text.push_back(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            // The count must be exactly one: a pair read as two separate characters gives 2 and a
            // refused one gives nullopt, and both compare unequal.
            if (peers.chars(c) != size_t{1}) continue;
            if (convert_to_string(*module, c))
                p.text.push_back(c);
            else
                std::fprintf(stderr, "codes: %02X %02X left out, the module does not map it\n",
                             lead, trail);
        }
    p.chars.assign(p.text.size(), 1);
    return repeat_to("codes", p, target, "");
}

using maker = std::function<bench_input(machine_text &, peer_filter &, size_t)>;

// The order here is the order of the inputs in the result, and the names are what make_input is
// asked for.
const std::pair<const char *, maker> makers[] = {
    {"korean", korean},
    {"hangul", hangul},
    {"ascii", ascii},
    {"codes", codes},
};

std::vector<bench_input> make(const std::string *only, size_t target, const text_sources &src) {
    size_t used = 0;
    machine_text m{corpus::read_catalogs(corpus::korean_catalog_dir, &used), src.sample_path,
                   src.module_dir};
    std::fprintf(stderr, "catalogs: %zu files in %s\n", used, corpus::korean_catalog_dir);
    peer_filter peers;
    std::vector<bench_input> out;
    // A maker that was not asked for does not run, so its fallbacks and failures cannot affect a
    // request for another input.
    for (const auto &[name, make_one] : makers)
        if (only == nullptr || *only == name) out.push_back(make_one(m, peers, target));
    return out;
}

} // namespace

std::vector<bench_input> make_inputs(size_t target, const text_sources &src) {
    return make(nullptr, target, src);
}

std::vector<bench_input> make_input(const std::string &name, size_t target,
                                    const text_sources &src) {
    return make(&name, target, src);
}
