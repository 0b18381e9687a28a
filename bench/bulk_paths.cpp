// Each path of the bulk runs from and towards MS-CP949 that exists for speed alone, timed
// against the same run without it on the same input, in one run, at the best
// SIMD level of the machine:
//
//   bench_bulk_paths [benchmark options]
//
// Names are "path/with|without/target/input/pattern"; bench/run.sh --paths
// runs it and prints each path's gain.  The run is called directly, as the
// modules' bound loop calls it, so that nothing else is timed; both variants'
// output is compared before any timing.  ICV_BENCH_INPUT_BYTES sets the size
// of each input (default 32 MiB: the streaming stores start at 4 MiB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bulk/cp949_run.h"
#include "bulk/to_cp949_run.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_utf8.h"
#include "inputs.h"

namespace {

using cp949_bulk::speed_path;

// Writer (or reader) W with the run's paths in `Off` left out.
template <class W, unsigned Off> struct without : W {
    static constexpr unsigned without_paths = Off;
};

using run_fn = void (*)(iconv_state *, icv::in_cursor &, icv::out_cursor &);
template <class W> constexpr run_fn run_of = cp949_run<W>::run;

struct variant {
    const char *target;
    run_fn with, without;
    run_fn source_of = nullptr; // for a run towards CP949: makes its input from CP949's
};
template <class W, unsigned Off> constexpr variant off(const char *target) {
    return {target, run_of<W>, run_of<without<W, Off>>};
}

// One call over the whole input, or a host's 4 KiB reads into a 16 KiB
// buffer.
struct pattern {
    const char *name;
    size_t chunk, room; // 0: the whole input, all of its output
};
constexpr pattern whole{"call", 0, 0}, reads{"4k", 4096, 16384};

struct path_case {
    const char *path;
    std::vector<const char *> inputs;
    std::vector<pattern> patterns;
    std::vector<variant> variants;
    bool wall_time = false; // else processor time, which other load disturbs less
};

using utf8_w = cp949_utf8_writer;
using utf16_w = utf16_plain_writer<false>;
using ucs4_w = ucs4_plain_writer<true>;

// The UTF-8 reader with every kind of block of mixed text left out of the
// run towards CP949 (which then reads as it did before them).
struct utf8_r_without_blocks : utf8_plain_reader {
    static constexpr bool utf8 = false;
};
// The UTF-8 reader with the blocks of five three-byte forms left out, the
// mixed blocks taking their text; with the buffered blocks of mixed text
// left out, the sixteen-byte mixed blocks taking their text; with the
// sixteen-byte blocks left out, the buffered ones in.
using utf8_r_without_threes = without<utf8_plain_reader, to_cp949_bulk::path_threes>;
using utf8_r_without_buffered = without<utf8_plain_reader, to_cp949_bulk::path_buffered>;
using utf8_r_without_mixed = without<utf8_plain_reader, to_cp949_bulk::path_mixed>;
// A reader of units with the blocks of sixteen units left out.
template <class R> struct units_r_without_blocks : R {
    static constexpr bool units_as_values = false;
};
// The run towards CP949 from reader R against the same with the path `Off`
// left out: the loop of ASCII blocks (a block at a time in the run's main
// loop), the stores past the caches (long runs of ASCII narrowed through
// them).
template <class R, class W, unsigned Off> constexpr variant towards_cp949_off(const char *source) {
    return {source, to_cp949_run<R>::run, to_cp949_run<without<R, Off>>::run, run_of<W>};
}
template <class R, class W> constexpr variant ascii_loop_off(const char *source) {
    return towards_cp949_off<R, W, to_cp949_bulk::path_ascii_loop>(source);
}
template <class R, class W> constexpr variant narrow_stream_off(const char *source) {
    return towards_cp949_off<R, W, to_cp949_bulk::path_stream>(source);
}
template <class R, class W> constexpr variant towards_cp949(const char *source) {
    return {source, to_cp949_run<R>::run, to_cp949_run<units_r_without_blocks<R>>::run, run_of<W>};
}

const std::vector<path_case> &cases() {
    static const std::vector<path_case> all = {
        {"stream",
         {"ascii"},
         {whole},
         {off<ucs4_w, cp949_bulk::path_stream>("UCS-4LE"),
          off<utf16_w, cp949_bulk::path_stream>("UTF-16LE"),
          off<utf8_w, cp949_bulk::path_stream>("UTF-8")},
         true},
        {"barrier_asm",
         {"korean"},
         {whole, reads},
         {off<ucs4_w, cp949_bulk::path_barrier>("UCS-4LE"),
          off<utf16_w, cp949_bulk::path_barrier>("UTF-16LE"),
          off<utf8_w, cp949_bulk::path_barrier>("UTF-8")}},
        {"utf8_mixed_blocks",
         {"korean", "hangul", "codes"},
         {whole, reads},
         {{"UTF-8-to-CP949", to_cp949_run<utf8_plain_reader>::run,
           to_cp949_run<utf8_r_without_mixed>::run, run_of<utf8_w>}}},
        {"utf8_all_blocks",
         {"korean", "hangul", "codes"},
         {whole, reads},
         {{"UTF-8-to-CP949", to_cp949_run<utf8_plain_reader>::run,
           to_cp949_run<utf8_r_without_blocks>::run, run_of<utf8_w>}}},
        {"utf8_buffered_blocks",
         {"korean", "hangul", "ascii", "codes"},
         {whole, reads},
         {{"UTF-8-to-CP949", to_cp949_run<utf8_plain_reader>::run,
           to_cp949_run<utf8_r_without_buffered>::run, run_of<utf8_w>}}},
        {"utf8_three_byte_blocks",
         {"korean", "hangul"},
         {whole, reads},
         {{"UTF-8-to-CP949", to_cp949_run<utf8_plain_reader>::run,
           to_cp949_run<utf8_r_without_threes>::run, run_of<utf8_w>}}},
        {"ascii_loop",
         {"ascii", "korean"},
         {whole, reads},
         {ascii_loop_off<utf8_plain_reader, utf8_w>("UTF-8-to-CP949"),
          ascii_loop_off<utf16_plain_reader<false>, utf16_w>("UTF-16LE-to-CP949"),
          ascii_loop_off<ucs4_plain_reader<true>, ucs4_w>("UCS-4LE-to-CP949")}},
        {"narrow_stream",
         {"ascii", "korean"},
         {whole},
         {narrow_stream_off<utf8_plain_reader, utf8_w>("UTF-8-to-CP949"),
          narrow_stream_off<utf16_plain_reader<false>, utf16_w>("UTF-16LE-to-CP949"),
          narrow_stream_off<utf16_plain_reader<true>, utf16_plain_writer<true>>(
              "UTF-16BE-to-CP949"),
          narrow_stream_off<ucs4_plain_reader<true>, ucs4_w>("UCS-4LE-to-CP949")}},
        {"gathered_units",
         {"korean", "hangul", "codes"},
         {whole, reads},
         {towards_cp949<utf16_plain_reader<false>, utf16_w>("UTF-16LE-to-CP949"),
          towards_cp949<ucs4_plain_reader<true>, ucs4_w>("UCS-4LE-to-CP949")}},
    };
    return all;
}

// The UCS-4 writer writes plainly once the byte order is decided and no
// mark is due (each field set to the lowest bit of its mask); the other
// writers need no record.
constexpr uint32_t lowest_bit(uint32_t mask) {
    return mask & (~mask + 1);
}
struct run_state {
    uint32_t record[2] = {lowest_bit(UCS4_ASSIGNED) | lowest_bit(UCS4_LITTLE_ENDIAN) |
                              lowest_bit(UCS4_BOM_WRITTEN),
                          0};
    iconv_state st{};
    // And the UCS-4 reader reads plainly once the order is decided and the
    // stream has started.
    uint32_t from_record[2] = {
        lowest_bit(UCS4_ASSIGNED) | lowest_bit(UCS4_LITTLE_ENDIAN) | lowest_bit(UCS4_STARTED), 0};
    run_state() {
        st.to_enc_udata = record;
        st.from_enc_udata = from_record;
    }
};

// Runs `f` over `in` in pattern `p`, each call's output at the start of
// `out` and handed to `take`; false where the run stopped short of the end.
template <class Take>
bool run_calls(run_fn f, const std::string &in, const pattern &p, std::vector<unsigned char> &out,
               Take take) {
    run_state rs;
    const auto *at = reinterpret_cast<const unsigned char *>(in.data());
    size_t left = in.size();
    while (left != 0) {
        const size_t n = p.chunk == 0 ? left : std::min(p.chunk, left);
        icv::in_cursor ic{at, n};
        icv::out_cursor oc{out.data(), p.room == 0 ? out.size() : p.room};
        f(&rs.st, ic, oc);
        const size_t used = n - ic.left;
        if (used == 0) return false;
        take(out.data(), static_cast<size_t>(oc.ptr - out.data()));
        at += used;
        left -= used;
    }
    return true;
}

size_t room_for(const std::string &in, const pattern &p) {
    return p.room == 0 ? 4 * in.size() + 64 : p.room;
}

// The output of a pattern, call by call, for comparing the variants; empty
// where the run stopped short.
std::string output_of(run_fn f, const std::string &in, const pattern &p) {
    std::string all;
    std::vector<unsigned char> out(room_for(in, p));
    const bool whole_input = run_calls(f, in, p, out, [&](const unsigned char *o, size_t n) {
        all.append(reinterpret_cast<const char *>(o), n);
        all += '|'; // where a call ended
    });
    return whole_input ? all : std::string();
}

void bm_run(benchmark::State &state, run_fn f, const std::string *in, pattern p) {
    std::vector<unsigned char> out(room_for(*in, p));
    for (auto _ : state) {
        if (!run_calls(f, *in, p, out, [](const unsigned char *, size_t) {})) {
            state.SkipWithError("the run stopped short");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->size()));
}

const std::string *input_named(const std::vector<bench_input> &inputs, const char *name) {
    for (const auto &in : inputs)
        if (in.name == name) return &in.bytes;
    std::fprintf(stderr, "bench_bulk_paths: no input %s\n", name);
    std::exit(1);
}

// The input in another form, made by `to_form`, kept for the benchmarks
// that read it.
const std::string *form_of(run_fn to_form, const std::string &cp949) {
    static std::deque<std::string> kept;
    std::string &form = kept.emplace_back();
    std::vector<unsigned char> out(room_for(cp949, whole));
    if (!run_calls(to_form, cp949, whole, out, [&](const unsigned char *o, size_t n) {
            form.append(reinterpret_cast<const char *>(o), n);
        })) {
        std::fprintf(stderr, "bench_bulk_paths: an input does not convert\n");
        std::exit(1);
    }
    return &form;
}

void register_case(const path_case &c, const std::vector<bench_input> &inputs) {
    for (const variant &v : c.variants)
        for (const char *input : c.inputs)
            for (const pattern &p : c.patterns) {
                const std::string *in = input_named(inputs, input);
                if (v.source_of != nullptr) in = form_of(v.source_of, *in);
                const std::string want = output_of(v.with, *in, p);
                if (want.empty() || output_of(v.without, *in, p) != want) {
                    std::fprintf(stderr, "bench_bulk_paths: %s/%s/%s/%s: the variants differ\n",
                                 c.path, v.target, input, p.name);
                    std::exit(1);
                }
                for (const bool with : {true, false}) {
                    const std::string name = std::string(c.path) + (with ? "/with/" : "/without/") +
                                             v.target + "/" + input + "/" + p.name;
                    auto *b = benchmark::RegisterBenchmark(name.c_str(), bm_run,
                                                           with ? v.with : v.without, in, p);
                    // What the streaming stores save is time waiting on memory.
                    if (c.wall_time) b->UseRealTime();
                }
            }
}

size_t input_bytes() {
    const char *v = std::getenv("ICV_BENCH_INPUT_BYTES");
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : size_t{32} << 20;
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::vector<bench_input> inputs =
        make_inputs(input_bytes(), {BENCH_SAMPLE_PATH, BENCH_MODULE_DIR});
    for (const path_case &c : cases())
        register_case(c, inputs);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
