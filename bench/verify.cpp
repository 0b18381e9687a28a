// Before anything is timed, every converter's output is compared byte for
// byte with the module's: a benchmark of converters that disagree would
// compare different work.
#include <cstdio>
#include <cstring>

#include "limits.h"
#include "suite.h"

namespace {

std::optional<std::string> output_of(converter &c, const std::string &in, const call_pattern &cp) {
    // Four bytes for each input byte cover the widest case, an ASCII byte becoming a four-byte
    // unit; the 64 more leave room for a byte-order mark and for empty input. An input of 1000
    // bytes gets 4064.
    std::vector<unsigned char> buf(4 * in.size() + 64);
    std::string out;
    if (!run_pattern(c, in, cp, buf, append_to(out))) return std::nullopt;
    return out;
}

[[noreturn]] void mismatch(const std::string &what, const std::string &want,
                           const std::string &got) {
    // Counts the common prefix. When one output is merely a longer copy of the other, this ends at
    // the shorter size, and the two sizes in the message tell the cases apart: "abc" against "ab"
    // gives byte 2 (3 vs 2 bytes).
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    char msg[160];
    std::snprintf(msg, sizeof msg, ": outputs differ at output byte %zu (%zu vs %zu bytes)", at,
                  want.size(), got.size());
    die(what + msg);
}

// `want` is the module's output for the whole input in one call. The module is itself among the
// peers, so its 4 KiB pattern is held to that output as well. One converter serves both patterns,
// so the second run starts on a converter already used.
void check(measured_pair &mp, const bench_input &in, const std::string &given,
           const std::string &want) {
    for (peer p : all_peers) {
        converter_ptr c = open_peer(mp, p);
        if (c == nullptr) continue;
        for (const auto &cp : patterns) {
            const std::string what =
                std::string(mp.pair->module) + " " + in.name + " " + peer_name(p) + cp.suffix;
            auto got = output_of(*c, given, cp);
            if (!got) die(what + ": rejected the input");
            if (*got != want) mismatch(what, want, *got);
        }
    }
}

// Converts the characters one call at a time and joins the results, which must equal the module's
// conversion of the same string in one call. Both `chars` and the loop go in steps of two bytes,
// so the string must hold nothing but two-byte characters.
void check_small_calls(measured_pair &mp, const std::string &chars) {
    const std::string want = *output_of(*open_peer(mp, peer::module), chars, patterns[0]);
    for (peer p : all_peers) {
        converter_ptr c = open_peer(mp, p);
        if (c == nullptr) continue;
        std::string got;
        unsigned char buf[64];
        for (size_t i = 0; i + 1 < chars.size(); i += 2) {
            size_t n = 0;
            if (!c->one(std::string_view(chars).substr(i, 2), buf, sizeof buf, &n))
                die(std::string("one-character calls: ") + peer_name(p) + " failed");
            // Only the `n` bytes this call wrote are taken; the rest of the buffer may be left
            // from an earlier character.
            got.append(reinterpret_cast<const char *>(buf), n);
        }
        if (got != want) mismatch(std::string("one-character calls: ") + peer_name(p), want, got);
    }
}

// The widening limit writes what a converter to UCS-4LE writes for ASCII
// (its units are little-endian: a big-endian target's are other bytes).
void check_widening(const measured_pair &mp, const std::vector<bench_input> &inputs) {
    // The "%" in the suffix makes it match the whole target name, not just the end of a longer
    // one.
    if (!std::string_view(mp.pair->module).ends_with("%UCS-4LE.so")) return;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // It writes little-endian units, as UCS-4LE does.
        if (inputs[i].name != "ascii" || mp.expected[i].size() != 4 * inputs[i].bytes.size() ||
            form_unit_big(*mp.pair))
            continue;
        // Filled with 0xFF, a byte that ASCII widened to units never contains, so a unit the
        // routine leaves unwritten shows up as a difference.
        std::string out(4 * inputs[i].bytes.size(), '\xFF');
        widen_to_units(reinterpret_cast<const unsigned char *>(inputs[i].bytes.data()),
                       inputs[i].bytes.size(), reinterpret_cast<unsigned char *>(out.data()));
        if (out != mp.expected[i]) mismatch("SIMD widening of ASCII", mp.expected[i], out);
    }
}

// The narrowing limit writes what a converter writes for ASCII.
void check_narrowing(const measured_pair &mp, const std::vector<bench_input> &inputs) {
    const size_t unit = form_unit(*mp.pair);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].name != "ascii") continue;
        std::string out(inputs[i].chars, '\xFF');
        // The mark is one unit wide, 2 bytes in UTF-16 and 4 in UTF-32, and has no counterpart in
        // the code page's output. Ten characters in UTF-16 are 22 bytes given, of which narrowing
        // reads the last 20.
        const size_t mark = form_marked(*mp.pair) ? unit : 0;
        narrow_units(reinterpret_cast<const unsigned char *>(mp.given[i].data() + mark),
                     inputs[i].chars, unit, form_unit_big(*mp.pair),
                     reinterpret_cast<unsigned char *>(out.data()));
        if (out != mp.expected[i]) mismatch("SIMD narrowing of ASCII", mp.expected[i], out);
    }
}

} // namespace

// Takes the module's output as the reference for each input, compares the converters with it, and
// only then stores it as expected. A difference ends the program, so a returned list has passed
// all its checks.
std::vector<measured_pair> verified_pairs(const std::string &module_dir,
                                          const std::vector<bench_input> &all_inputs,
                                          const std::string &filter) {
    std::vector<measured_pair> out = loaded_pairs(module_dir, all_inputs, filter);
    for (auto &mp : out) {
        // The pair's own inputs, not `all_inputs`: for EUC-KR they are shorter, and `given` is
        // indexed in step with them.
        const std::vector<bench_input> &inputs = mp.inputs;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const bench_input &in = inputs[i];
            auto want = output_of(*open_peer(mp, peer::module), mp.given[i], patterns[0]);
            if (!want) die(std::string(mp.pair->module) + " rejected " + in.name);
            // Towards the code page the module must give back the bytes the input was made from.
            if (mp.pair->to_cp949 && *want != in.bytes)
                mismatch(std::string(mp.pair->module) + " " + in.name, in.bytes, *want);
            check(mp, in, mp.given[i], *want);
            // Moved only after the check has read it. One output is added per input, in order, so
            // expected[i] belongs to inputs[i].
            mp.expected.push_back(std::move(*want));
        }
        // These checks read the expected outputs and so must follow the loop. One-character calls
        // feed code page bytes, which only a pair that reads the code page can take.
        if (mp.pair->to_cp949) {
            check_narrowing(mp, inputs);
        } else {
            check_small_calls(mp, mp.one_chars);
            check_widening(mp, inputs);
        }
    }
    std::fprintf(stderr, "outputs identical for every converter, input and call pattern\n");
    return out;
}
