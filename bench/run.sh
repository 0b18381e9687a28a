#!/usr/bin/env bash
# Builds the modules and the benchmark in Release (in build-bench/), runs it
# and prints one markdown table per conversion between an edition of the
# code page (MS-CP949, WINDOWS-949, EUC-KR) and a Unicode form: MB/s of the
# code page's input, or of its output towards it (medians), for the module
# in one call and in 4 KiB calls, glibc and ICU in the same patterns (and
# Python towards the code page), the memory's limit for the same output
# (memcpy of the output, SIMD widening or narrowing of ASCII; towards the
# code page also reading the input), and, where
# valgrind is installed, instructions per character counted by callgrind
# over the conversion alone.  EUC-KR's inputs are the others without what
# KS X 1001 lacks.
#
#   bench/run.sh [benchmark options...]   the whole picture
#   bench/run.sh --smoke                  seconds: everything once, tiny inputs
#   bench/run.sh --cli                    icvconv (on every core, and with -j 1) against
#                                         iconv(1) on 256 MiB, both directions
#   bench/run.sh --paths                  each speed-only path of the bulk run
#                                         against the run without it
#   bench/run.sh --illegal                icvconv's modes for illegal input against
#                                         iconv -c on 20 MB of random bytes
#   bench/run.sh --parallel               icvconv -j on a 1 GiB file and a tree of
#                                         10,000 files, beside iconv(1) file by file
#                                         (PARALLEL_DIR: where, default a temporary
#                                         directory on the disk of the build)
#
# ICV_BENCH_INPUT_BYTES (default 32 MiB) sets each input's size, ICOUNT_BYTES
# (default 1 MiB) the size counted under callgrind, REPS (default 9) the
# repetitions; BENCH_CPU pins the run to one CPU with taskset.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build-bench}"
json="$build/bench_convert.json"
bench="$build/bench/bench_convert"
report="$root/bench/report.py"

mode=full
case "${1:-}" in
--smoke | --cli | --paths | --illegal | --parallel) mode=${1#--}; shift ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_BENCH=ON \
    -DICV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-6}" --target bench_convert icvconv >&2

pin=()
if [[ -n "${BENCH_CPU:-}" ]]; then pin=(taskset -c "$BENCH_CPU"); fi

if [[ $mode == paths ]]; then
    cmake --build "$build" -j"${BUILD_JOBS:-6}" --target bench_bulk_paths >&2
    export ICV_BENCH_INPUT_BYTES="${ICV_BENCH_INPUT_BYTES:-$((32 << 20))}"
    "${pin[@]}" "$build/bench/bench_bulk_paths" --benchmark_repetitions="${REPS:-9}" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_out="$build/bench_bulk_paths.json" \
        --benchmark_out_format=json "$@" >&2
    python3 "$root/bench/paths_report.py" "$build/bench_bulk_paths.json"
    exit 0
fi

if [[ $mode == cli ]]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    ICV_BENCH_INPUT_BYTES=$((256 << 20)) "$bench" --write-input korean "$tmp/korean.cp949"
    iconv -f CP949 -t UTF-8 "$tmp/korean.cp949" >"$tmp/korean.utf8"
    ICV_MODULE_PATH="$build/modules" python3 "$report" cli "$tmp/korean.cp949" "$tmp/korean.utf8" \
        "${pin[@]}" -- "$build/bin/icvconv"
    exit 0
fi

if [[ $mode == illegal ]]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    python3 -c 'import random, sys; random.seed(18); sys.stdout.buffer.write(random.randbytes(20_000_000))' \
        >"$tmp/random"
    ICV_MODULE_PATH="$build/modules" python3 "$report" illegal "$tmp/random" \
        "${pin[@]}" -- "$build/bin/icvconv"
    exit 0
fi

if [[ $mode == parallel ]]; then
    tmp=$(mktemp -d "${PARALLEL_DIR:-$build}/parallel-XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    ICV_BENCH_INPUT_BYTES=$((1 << 30)) "$bench" --write-input korean "$tmp/korean.cp949"
    ICV_MODULE_PATH="$build/modules" python3 "$root/bench/parallel.py" "$tmp/korean.cp949" \
        "$tmp" "$build/bin/icvconv" "$@"
    exit 0
fi

if [[ $mode == smoke ]]; then
    # The speed-only paths' cases too, which check that each variant
    # converts as the modules' run does.
    cmake --build "$build" -j"${BUILD_JOBS:-6}" --target bench_bulk_paths >&2
    ICV_BENCH_INPUT_BYTES=65536 "$build/bench/bench_bulk_paths" --benchmark_min_time=0.001 >&2
    export ICV_BENCH_INPUT_BYTES=65536
    icount_bytes=65536
    set -- --benchmark_min_time=0.001 "$@"
    reps=1
else
    export ICV_BENCH_INPUT_BYTES="${ICV_BENCH_INPUT_BYTES:-$((32 << 20))}"
    icount_bytes="${ICOUNT_BYTES:-$((1 << 20))}"
    reps="${REPS:-9}"
fi

"${pin[@]}" "$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >&2

py=$(mktemp -d)
trap 'rm -rf "$py"' EXIT
"$bench" --write-given "$py" "$@"
"${pin[@]}" python3 "$root/bench/python_peer.py" "$py/given.txt" "$reps" "$py/rates"
rm -f "$py"/*.*

icount=()
if command -v valgrind >/dev/null; then
    cg=$(mktemp -d)
    trap 'rm -rf "$cg" "$py"' EXIT
    ICV_BENCH_INPUT_BYTES=$icount_bytes valgrind --tool=callgrind --collect-atstart=no \
        --toggle-collect=bench_measured_conversion --dump-after=bench_measured_conversion \
        --callgrind-out-file="$cg/out" "$bench" --icount "$@" >"$cg/runs" 2>"$cg/log" ||
        { cat "$cg/log" >&2; exit 1; }
    icount=(--icount "$cg")
else
    echo "valgrind not found: no instruction counts" >&2
fi

python3 "$report" table "$json" "${icount[@]}" --python "$py/rates"
