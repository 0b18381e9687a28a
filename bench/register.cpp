// The timed runs.  Every name is "target/input/what", which bench/run.sh
// turns into the table.
#include "register.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "limits.h"

namespace {

constexpr size_t small_calls = 4096; // a power of two: the index wraps by masking

void count_bytes(void *ctx, const unsigned char *, size_t n) {
    *static_cast<size_t *>(ctx) += n;
}

void bm_convert(benchmark::State &state, const measured_pair *mp, peer p, const call_pattern *cp,
                const bench_input *in, const std::string *expected) {
    converter_ptr c = open_peer(*mp, p);
    std::vector<unsigned char> buf(cp->room == 0 ? expected->size() + 64 : cp->room, 0);
    for (auto _ : state) {
        size_t produced = 0;
        if (!run_pattern(*c, in->bytes, *cp, buf, sink{count_bytes, &produced}) ||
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

void register_pair(const measured_pair &mp, const std::vector<bench_input> &inputs,
                   const std::string &chars) {
    // Named by the target; a pair from the later edition by both ends.
    const std::string module = mp.pair->module;
    const std::string target =
        module.starts_with("MS-CP949%")
            ? std::string(mp.pair->glibc_to)
            : module.substr(0, module.find('%')) + " to " + mp.pair->glibc_to;
    const bool has_icu = open_peer(mp, peer::icu) != nullptr;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string base = target + "/" + inputs[i].name + "/";
        for (peer p : all_peers) {
            if (p == peer::icu && !has_icu) continue;
            for (const auto &cp : patterns)
                benchmark::RegisterBenchmark((base + peer_name(p) + cp.suffix).c_str(), bm_convert,
                                             &mp, p, &cp, &inputs[i], &mp.expected[i]);
        }
        benchmark::RegisterBenchmark((base + "memcpy").c_str(), bm_memcpy, &inputs[i],
                                     &mp.expected[i]);
        if (mp.expected[i].size() == 4 * inputs[i].chars)
            benchmark::RegisterBenchmark((base + "widen").c_str(), bm_widen, &inputs[i]);
    }
    for (peer p : all_peers) {
        if (p == peer::icu && !has_icu) continue;
        benchmark::RegisterBenchmark((target + "/one_char_call/" + peer_name(p)).c_str(),
                                     bm_small_call, &mp, p, &chars);
        benchmark::RegisterBenchmark((target + "/open_close/" + peer_name(p)).c_str(),
                                     bm_open_close, &mp, p);
    }
}

} // namespace

void register_benchmarks(const std::vector<measured_pair> &pairs,
                         const std::vector<bench_input> &inputs, const std::string &chars) {
    if (chars.size() < 2 * small_calls) die("too few characters for one-character calls");
    for (const auto &mp : pairs)
        register_pair(mp, inputs, chars);
}
