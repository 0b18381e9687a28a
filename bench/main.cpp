// The module against glibc iconv(3) and ICU on CP949 input, with the
// memory's own limit beside them.
//
//   bench_convert [benchmark options]   verify, then time everything
//   bench_convert --icount [options]    one run each, for callgrind
//   bench_convert --write-input NAME FILE
//                                       write an input (ICV_BENCH_INPUT_BYTES)
//   bench_convert --write-given DIR [options]
//                                       write every input of the pairs towards
//                                       CP949 and a list of them (DIR/given.txt)
//                                       for the Python peer (bench/python_peer.py)
//
// ICV_BENCH_INPUT_BYTES sets the size of each input, ICV_BENCH_MODULE_DIR
// where the modules are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "icount.h"
#include "register.h"

namespace {

constexpr size_t default_input_bytes = 1 << 20;

const char *env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

size_t input_bytes() {
    const char *v = std::getenv("ICV_BENCH_INPUT_BYTES");
    if (v == nullptr || *v == '\0') return default_input_bytes;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end == v || *end != '\0' || n == 0) die("ICV_BENCH_INPUT_BYTES must be a positive number");
    return static_cast<size_t>(n);
}

int write_input(const text_sources &src, const char *name, const char *path) {
    auto in = make_input(name, input_bytes(), src);
    if (in.empty()) die(std::string("no input named ") + name);
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr ||
        std::fwrite(in[0].bytes.data(), 1, in[0].bytes.size(), f) != in[0].bytes.size() ||
        std::fclose(f) != 0)
        die(std::string("cannot write ") + path);
    return 0;
}

void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0)
        die("cannot write " + path);
}

// One line per pair towards a code page and input: "LABEL INPUT CODEC
// TARGET_CODEC GIVEN EXPECTED".
int write_given(const text_sources &src, const std::string &dir, const std::string &filter) {
    const auto inputs = make_inputs(input_bytes(), src);
    std::string list;
    // One pair in memory at a time: each holds its inputs in its form.
    for (const auto &p : pairs) {
        if (!p.measured || !p.to_cp949 || !pair_wanted(p, inputs, filter)) continue;
        const auto loaded = loaded_pair(src.module_dir, p, inputs);
        if (!loaded) continue;
        const measured_pair &mp = *loaded;
        for (size_t i = 0; i < mp.inputs.size(); ++i) {
            const std::string &name = mp.inputs[i].name, page = mp.pair->page;
            const std::string given = dir + "/" + page + "." + mp.pair->glibc_form + "." + name;
            const std::string expected = dir + "/" + page + "." + name;
            write_file(given, mp.given[i]);
            write_file(expected, mp.inputs[i].bytes);
            list += pair_label(*mp.pair) + " " + name + " " + mp.pair->python_form + " " +
                    mp.pair->python_page + " " + given + " " + expected + "\n";
        }
    }
    write_file(dir + "/given.txt", list);
    return 0;
}

void describe(const std::vector<bench_input> &inputs) {
    for (const auto &in : inputs)
        std::fprintf(stderr, "input %-7s %10zu bytes %10zu characters\n", in.name.c_str(),
                     in.bytes.size(), in.chars);
}

} // namespace

// The benchmark filter the command line gives (the last one counts, as for
// the benchmark library), or "" for all.
std::string filter_of(int argc, char **argv) {
    constexpr std::string_view flag = "--benchmark_filter=";
    std::string filter;
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with(flag))
            filter = std::string(arg.substr(flag.size()));
    return filter;
}

int main(int argc, char **argv) {
    const text_sources src{BENCH_SAMPLE_PATH, env_or("ICV_BENCH_MODULE_DIR", BENCH_MODULE_DIR)};
    if (argc == 4 && std::strcmp(argv[1], "--write-input") == 0)
        return write_input(src, argv[2], argv[3]);
    // These two take the benchmark filter too, and ignore the other options.
    if (argc >= 3 && std::strcmp(argv[1], "--write-given") == 0)
        return write_given(src, argv[2], filter_of(argc, argv));
    if (argc >= 2 && std::strcmp(argv[1], "--icount") == 0) {
        const auto inputs = make_inputs(input_bytes(), src);
        run_icount(loaded_pairs(src.module_dir, inputs, filter_of(argc, argv)));
        return 0;
    }
    const std::string filter = filter_of(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const auto inputs = make_inputs(input_bytes(), src);
    describe(inputs);
    const auto pairs = verified_pairs(src.module_dir, inputs, filter);
    register_benchmarks(pairs);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
