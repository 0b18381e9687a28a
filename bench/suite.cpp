/*
 * Assembles what one run works on and gives the timed and checked runs one way to open and drive a
 * converter. loaded_pairs walks the table of conversions, skips what the filter does not name, and
 * has loaded_pair load the module, fit the inputs to the pair's code page and derive from them
 * what the converters are given. The expected outputs stay empty here: verified_pairs fills them,
 * and register_benchmarks indexes them, so a timed run needs its result and not this one.
 */
#include "suite.h"

#include "register.h"

#include "encodings/EUC-KR.h"

#include <optional>
#include <string_view>

#include <cstdio>
#include <cstring>

const char *peer_name(peer p) {
    switch (p) {
    case peer::module: return "module";
    case peer::glibc: return "glibc";
    case peer::icu: return "icu";
    case peer::encoding_rs: return "encoding_rs";
    }
    return "?";
}

// Each call opens a new converter that the caller owns. The openers take the target first, so the
// code page's name leads when the pair writes it and follows when the pair reads it; encoding_rs
// is asked only for the first case.
converter_ptr open_peer(const measured_pair &p, peer which) {
    switch (which) {
    case peer::module: return open_module(p.module);
    case peer::glibc:
        return p.pair->to_cp949 ? open_glibc(p.pair->glibc_page, p.pair->glibc_form)
                                : open_glibc(p.pair->glibc_form, p.pair->glibc_page);
    case peer::icu:
        return p.pair->to_cp949 ? open_icu(p.pair->icu_page, p.pair->icu_form)
                                : open_icu(p.pair->icu_form, p.pair->icu_page);
    case peer::encoding_rs:
        return p.pair->to_cp949 ? open_encoding_rs(p.pair->glibc_page, p.pair->glibc_form)
                                : nullptr;
    }
    return nullptr;
}

namespace {

// An input without the characters that KS X 1001 lacks (the inputs are
// CP949 that the peers agree on, so every byte from 0x80 leads a pair).
bench_input ks_x_1001_only(const bench_input &in) {
    // Only the name is carried over: bytes and character count are rebuilt together, since the
    // limits size their buffers from the count.
    bench_input out{in.name, {}, 0};
    const std::string &b = in.bytes;
    for (size_t i = 0; i < b.size();) {
        // For the bytes 41 B0 A1, the first step has length 1 and code 0, the second length 2 and
        // code 0xB0A1. The casts matter: a plain char may be signed, and 0xB0 would then be
        // negative and pass for ASCII.
        const size_t len = static_cast<unsigned char>(b[i]) < 0x80 ? 1 : 2;
        const uint32_t code = len == 1 ? 0
                                       : uint32_t{static_cast<unsigned char>(b[i])} << 8 |
                                             static_cast<unsigned char>(b[i + 1]);
        if (len == 1 || euckr_code(code)) {
            out.bytes.append(b, i, len);
            ++out.chars;
        }
        i += len;
    }
    return out;
}

std::vector<bench_input> page_inputs(const conversion_pair &p,
                                     const std::vector<bench_input> &inputs) {
    if (std::string_view(p.page) != "EUC-KR") return inputs;
    std::vector<bench_input> out;
    for (const bench_input &in : inputs)
        out.push_back(ks_x_1001_only(in));
    return out;
}

// The Unicode form of each input for a pair that writes the code page, made
// by the C library (which the inputs were chosen to agree with).
std::vector<std::string> given_to(const conversion_pair &p,
                                  const std::vector<bench_input> &inputs) {
    std::vector<std::string> out;
    for (const auto &in : inputs) {
        if (!p.to_cp949) {
            out.push_back(in.bytes);
            continue;
        }
        // The source is CP949 for an EUC-KR pair too: what ks_x_1001_only keeps is still CP949
        // text.
        auto form = glibc_recode(p.glibc_form, glibc_source, in.bytes);
        if (!form) die(in.name + ": the C library cannot write it as " + p.glibc_form);
        out.push_back(std::move(*form));
    }
    return out;
}

} // namespace

std::optional<measured_pair> loaded_pair(const std::string &module_dir, const conversion_pair &p,
                                         const std::vector<bench_input> &inputs) {
    // Loaded before any input is converted, so a module that is not built costs no conversion
    // work.
    auto m = load_module(module_dir + "/" + p.module);
    if (m == nullptr) {
        std::fprintf(stderr, "%s: not built, left out\n", p.module);
        return std::nullopt;
    }
    std::vector<bench_input> own = page_inputs(p, inputs);
    std::vector<std::string> given = given_to(p, own);
    std::string chars = small_call_chars(own, 4096);
    // `own` is moved only now, after the two calls above have read it. The empty braces are the
    // expected outputs. The record keeps the address of `p`, which must outlive it.
    return measured_pair{&p, std::move(m), std::move(own), std::move(given), {}, std::move(chars)};
}

std::vector<measured_pair> loaded_pairs(const std::string &module_dir,
                                        const std::vector<bench_input> &inputs,
                                        const std::string &filter) {
    std::vector<measured_pair> out;
    for (const auto &p : pairs) {
        // Each edition of the code page both ways; a form to itself is not
        // measured here.  A pair none of whose benchmarks the filter names
        // is not loaded: each holds its inputs in every form it measures.
        if (!p.measured || !pair_wanted(p, inputs, filter)) continue;
        if (auto mp = loaded_pair(module_dir, p, inputs)) out.push_back(std::move(*mp));
    }
    if (out.empty()) die("no module found in " + module_dir + " for the benchmarks asked for");
    return out;
}

bool run_pattern(converter &c, const std::string &in, const call_pattern &cp,
                 std::vector<unsigned char> &buf, const sink &s) {
    // One more than the size gives the whole input in one chunk and is still not zero when the
    // input is empty.
    const size_t chunk = cp.chunk == 0 ? in.size() + 1 : cp.chunk;
    const size_t room = cp.room == 0 ? buf.size() : cp.room;
    // Done before buf.data() is taken, because growing may move the storage. The 4 KiB pattern
    // raises a smaller buffer to 16384 bytes; with a room of 0 the caller's buffer must already
    // hold the whole output.
    if (buf.size() < room) buf.resize(room);
    return c.convert(in, chunk, buf.data(), room, s);
}

std::string small_call_chars(const std::vector<bench_input> &inputs, size_t count) {
    std::string out;
    for (const auto &in : inputs) {
        if (in.name != "korean") continue;
        const std::string &b = in.bytes;
        // Gathers 2 * count bytes, 8192 for 4096 characters, passing over ASCII one byte at a time
        // so that a pair is always taken from its lead byte.
        for (size_t i = 0; i + 1 < b.size() && out.size() < 2 * count;)
            if (static_cast<unsigned char>(b[i]) >= 0x80) {
                out.append(b, i, 2);
                i += 2;
            } else {
                ++i;
            }
    }
    // Fatal because bm_small_call wraps its index at a fixed count and would run past a shorter
    // string.
    if (out.size() < 2 * count) die("too few two-byte characters for one-character calls");
    return out;
}
