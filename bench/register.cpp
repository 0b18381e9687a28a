// The timed runs.  Every name is "target/input/what", which bench/run.sh
// turns into the table.
#include "register.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <regex>

#include "limits.h"

namespace {

constexpr size_t small_calls = 4096; // a power of two: the index wraps by masking

void count_bytes(void *ctx, const unsigned char *, size_t n) {
    *static_cast<size_t *>(ctx) += n;
}

// Bytes processed are always the code page's: the input's or the output's.
void bm_convert(benchmark::State &state, const measured_pair *mp, peer p, const call_pattern *cp,
                const bench_input *in, const std::string *given, const std::string *expected) {
    converter_ptr c = open_peer(*mp, p);
    std::vector<unsigned char> buf(cp->room == 0 ? expected->size() + 64 : cp->room, 0);
    for (auto _ : state) {
        size_t produced = 0;
        if (!run_pattern(*c, *given, *cp, buf, sink{count_bytes, &produced}) ||
            produced != expected->size()) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// Writing the expected output with memcpy: the least any converter must do.
void bm_memcpy(benchmark::State &state, const bench_input *in, const std::string *expected) {
    std::vector<unsigned char> out(expected->size(), 0);
    for (auto _ : state) {
        std::memcpy(out.data(), expected->data(), expected->size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// As many ASCII bytes as the input has characters widened to units: the
// fastest conversion that writes the same output.
void bm_widen(benchmark::State &state, const bench_input *in) {
    const std::vector<unsigned char> ascii(in->chars, 'a');
    std::vector<unsigned char> out(4 * in->chars, 0);
    for (auto _ : state) {
        widen_to_units(ascii.data(), ascii.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// As many ASCII units of the Unicode form as the input has characters
// narrowed to bytes: the fastest conversion towards CP949 that writes as much.
void bm_narrow(benchmark::State &state, const conversion_pair *pair, const bench_input *in) {
    const size_t unit = form_unit(*pair);
    std::vector<unsigned char> units(unit * in->chars, 0), out(in->chars, 0);
    for (size_t i = 0; i < in->chars; ++i)
        units[i * unit + (form_unit_big(*pair) ? unit - 1 : 0)] = 'a';
    for (auto _ : state) {
        narrow_units(units.data(), in->chars, unit, form_unit_big(*pair), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// Reading the input a converter is given, and nothing else.
void bm_read(benchmark::State &state, const bench_input *in, const std::string *given) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            read_input(reinterpret_cast<const unsigned char *>(given->data()), given->size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// One two-byte character per call: the time per iteration is one call.
void bm_small_call(benchmark::State &state, const measured_pair *mp, peer p,
                   const std::string *chars) {
    converter_ptr c = open_peer(*mp, p);
    unsigned char out[64];
    size_t i = 0;
    for (auto _ : state) {
        size_t n = 0;
        if (!c->one(std::string_view(*chars).substr(2 * i, 2), out, sizeof out, &n) || n == 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (small_calls - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void bm_open_close(benchmark::State &state, const measured_pair *mp, peer p) {
    for (auto _ : state)
        benchmark::DoNotOptimize(open_peer(*mp, p));
}

void register_pair(const measured_pair &mp) {
    const std::vector<bench_input> &inputs = mp.inputs;
    const std::string target = pair_label(*mp.pair);
    bool has[std::size(all_peers)];
    for (peer p : all_peers)
        has[static_cast<size_t>(p)] = open_peer(mp, p) != nullptr;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string base = target + "/" + inputs[i].name + "/";
        for (peer p : all_peers) {
            if (!has[static_cast<size_t>(p)]) continue;
            for (const auto &cp : patterns)
                benchmark::RegisterBenchmark((base + peer_name(p) + cp.suffix).c_str(), bm_convert,
                                             &mp, p, &cp, &inputs[i], &mp.given[i],
                                             &mp.expected[i]);
        }
        benchmark::RegisterBenchmark((base + "memcpy").c_str(), bm_memcpy, &inputs[i],
                                     &mp.expected[i]);
        if (mp.pair->to_cp949) {
            benchmark::RegisterBenchmark((base + "narrow").c_str(), bm_narrow, mp.pair, &inputs[i]);
            benchmark::RegisterBenchmark((base + "read").c_str(), bm_read, &inputs[i],
                                         &mp.given[i]);
        } else if (mp.expected[i].size() == 4 * inputs[i].chars)
            benchmark::RegisterBenchmark((base + "widen").c_str(), bm_widen, &inputs[i]);
    }
    for (peer p : all_peers) {
        if (!has[static_cast<size_t>(p)]) continue;
        // The characters for one call each are CP949's.
        if (!mp.pair->to_cp949)
            benchmark::RegisterBenchmark((target + "/one_char_call/" + peer_name(p)).c_str(),
                                         bm_small_call, &mp, p, &mp.one_chars);
        benchmark::RegisterBenchmark((target + "/open_close/" + peer_name(p)).c_str(),
                                     bm_open_close, &mp, p);
    }
}

} // namespace

void register_benchmarks(const std::vector<measured_pair> &pairs) {
    for (const auto &mp : pairs) {
        if (mp.one_chars.size() < 2 * small_calls)
            die("too few characters for one-character calls");
        register_pair(mp);
    }
}

bool pair_wanted(const conversion_pair &p, const std::vector<bench_input> &inputs,
                 const std::string &filter) {
    if (filter.empty() || filter == "all") return true;
    const bool negative = filter[0] == '-';
    const std::regex re(negative ? filter.substr(1) : filter, std::regex::extended);
    const std::string target = pair_label(p);
    // Every name register_pair may give the pair (some only with a peer
    // that has it, or for some inputs).
    std::vector<std::string> names;
    for (const auto &in : inputs) {
        const std::string base = target + "/" + in.name + "/";
        for (peer pe : all_peers)
            for (const auto &cp : patterns)
                names.push_back(base + peer_name(pe) + cp.suffix);
        for (const char *limit : {"memcpy", "narrow", "widen", "read"})
            names.push_back(base + limit);
    }
    for (peer pe : all_peers)
        for (const char *call : {"/one_char_call/", "/open_close/"})
            names.push_back(target + call + peer_name(pe));
    for (const std::string &name : names)
        if (std::regex_search(name, re) != negative) return true;
    return false;
}
