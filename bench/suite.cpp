#include "suite.h"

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

converter_ptr open_peer(const measured_pair &p, peer which) {
    switch (which) {
    case peer::module: return open_module(p.module);
    case peer::glibc:
        return p.pair->to_cp949 ? open_glibc(glibc_source, p.pair->glibc_form)
                                : open_glibc(p.pair->glibc_form, glibc_source);
    case peer::icu:
        return p.pair->to_cp949 ? open_icu(icu_source, p.pair->icu_form)
                                : open_icu(p.pair->icu_form, icu_source);
    case peer::encoding_rs:
        return p.pair->to_cp949 ? open_encoding_rs(glibc_source, p.pair->glibc_form) : nullptr;
    }
    return nullptr;
}

namespace {

// The Unicode form of each input for a pair that writes CP949, made by the
// C library (which the inputs were chosen to agree with).
std::vector<std::string> given_to(const conversion_pair &p,
                                  const std::vector<bench_input> &inputs) {
    std::vector<std::string> out;
    for (const auto &in : inputs) {
        if (!p.to_cp949) {
            out.push_back(in.bytes);
            continue;
        }
        auto form = glibc_recode(p.glibc_form, glibc_source, in.bytes);
        if (!form) die(in.name + ": the C library cannot write it as " + p.glibc_form);
        out.push_back(std::move(*form));
    }
    return out;
}

} // namespace

std::vector<measured_pair> loaded_pairs(const std::string &module_dir,
                                        const std::vector<bench_input> &inputs) {
    std::vector<measured_pair> out;
    for (const auto &p : pairs) {
        // The suite measures the code page against its peers, whose CP949
        // reads the inputs as both editions do: MS-CP949 both ways, and
        // WINDOWS-949's decoding (its own run).  The other pairs of the
        // list take the engine's steps alone and are left out.
        // A code page to itself only validates: no peer does that job.
        const std::string_view name = p.module;
        if (!name.starts_with("MS-CP949%") && !name.ends_with("%MS-CP949.so") &&
            !name.starts_with("WINDOWS-949%"))
            continue;
        if (name == "MS-CP949%MS-CP949.so" || name == "WINDOWS-949%WINDOWS-949.so") continue;
        auto m = load_module(module_dir + "/" + p.module);
        if (m == nullptr) {
            std::fprintf(stderr, "%s: not built, left out\n", p.module);
            continue;
        }
        out.push_back({&p, std::move(m), given_to(p, inputs), {}});
    }
    if (out.empty()) die("no module found in " + module_dir);
    return out;
}

bool run_pattern(converter &c, const std::string &in, const call_pattern &cp,
                 std::vector<unsigned char> &buf, const sink &s) {
    const size_t chunk = cp.chunk == 0 ? in.size() + 1 : cp.chunk;
    const size_t room = cp.room == 0 ? buf.size() : cp.room;
    if (buf.size() < room) buf.resize(room);
    return c.convert(in, chunk, buf.data(), room, s);
}

std::string small_call_chars(const std::vector<bench_input> &inputs, size_t count) {
    std::string out;
    for (const auto &in : inputs) {
        if (in.name != "korean") continue;
        const std::string &b = in.bytes;
        for (size_t i = 0; i + 1 < b.size() && out.size() < 2 * count;)
            if (static_cast<unsigned char>(b[i]) >= 0x80) {
                out.append(b, i, 2);
                i += 2;
            } else {
                ++i;
            }
    }
    if (out.size() < 2 * count) die("too few two-byte characters for one-character calls");
    return out;
}
