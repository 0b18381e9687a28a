// Throughput of the C library module through iconv(3), beside the C
// library's own CP949 converter on the same bytes in the same run.
//
//   bench_gconv FILE... [benchmark options]
//
// Each FILE is CP949 text that both converters accept.  GCONV_PATH must name
// the module's directory.  Every pair of converters is first checked to give
// the same output; a pair that does not is reported and left out.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "tools/corpus/file_contents.h"

namespace {

constexpr size_t OUT_BUF = 64 * 1024;

// The whole input through a fixed output buffer, refilled until the input
// is used up, then the end-of-input call.  What is written goes to `sink`
// when there is one.  False when the converter refused the input.
bool convert_all(iconv_t cd, const std::string &in, std::string *sink) {
    static thread_local char out[OUT_BUF];
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    bool flushing = false;
    for (;;) {
        char *op = out;
        size_t ol = sizeof out;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        if (sink != nullptr) sink->append(out, static_cast<size_t>(op - out));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            return false;
        }
        if (flushing) return true;
        flushing = il == 0;
    }
}

struct job {
    std::string label; // input/direction
    std::string ours_to, ours_from, theirs_to, theirs_from;
    std::string in;
};

void run(benchmark::State &state, const std::string &to, const std::string &from,
         const std::string &in) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        bool ok = convert_all(cd, in, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    iconv_close(cd);
}

std::string through(const char *to, const char *from, const std::string &in) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1) || !convert_all(cd, in, &out)) out.clear();
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return out;
}

void register_jobs(const std::string &name, const std::string &cp949) {
    const std::string utf8 = through("UTF-8", "CP949", cp949);
    const std::string ucs4 = through("UCS-4LE", "CP949", cp949);
    std::vector<job> jobs = {
        {name + "/to-UTF-8", "UTF-8", "MS-CP949", "UTF-8", "CP949", cp949},
        {name + "/to-UTF-16LE", "UTF-16LE", "MS-CP949", "UTF-16LE", "CP949", cp949},
        {name + "/to-UCS-4LE", "UCS-4LE", "MS-CP949", "UCS-4LE", "CP949", cp949},
        {name + "/to-UCS-2", "UCS-2", "MS-CP949", "UCS-2", "CP949", cp949},
        // A form with a byte-order mark (a direct step), and a chain into a
        // module the C library loads (EUC-KR lacks some of CP949's Hangul,
        // so inputs with them are left out).
        {name + "/to-UTF-16", "UTF-16", "MS-CP949", "UTF-16", "CP949", cp949},
        {name + "/to-EUC-KR", "EUC-KR", "MS-CP949", "EUC-KR", "CP949", cp949},
        {name + "/from-UTF-8", "MS-CP949", "UTF-8", "CP949", "UTF-8", utf8},
        {name + "/from-UCS-4LE", "MS-CP949", "UCS-4LE", "CP949", "UCS-4LE", ucs4},
    };
    for (const job &j : jobs) {
        const std::string a = through(j.ours_to.c_str(), j.ours_from.c_str(), j.in);
        const std::string b = through(j.theirs_to.c_str(), j.theirs_from.c_str(), j.in);
        if (a.empty() || a != b) {
            std::fprintf(stderr, "%s: outputs differ or a converter failed; left out\n",
                         j.label.c_str());
            continue;
        }
        benchmark::RegisterBenchmark((j.label + "/ours").c_str(), run, j.ours_to, j.ours_from,
                                     j.in);
        benchmark::RegisterBenchmark((j.label + "/glibc").c_str(), run, j.theirs_to, j.theirs_from,
                                     j.in);
        // Towards CP949 both chains start with the C library's own step
        // into its pivot form (WCHAR_T names that form), which no step
        // after it can make faster: alone, it is the limit of either.
        if (j.ours_to == "MS-CP949")
            benchmark::RegisterBenchmark((j.label + "/pivot").c_str(), run, "WCHAR_T", j.ours_from,
                                         j.in);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (std::getenv("GCONV_PATH") == nullptr) {
        std::fprintf(stderr, "bench_gconv: GCONV_PATH must name the module's directory\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i], name = path.substr(path.find_last_of('/') + 1);
        // A file that cannot be read is empty input, which no pair passes.
        register_jobs(name.substr(0, name.find('.')), file_contents(path).value_or(""));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
