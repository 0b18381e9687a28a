#!/usr/bin/env bash
# The Python package against Python's own cp949 codec, in one run: decoding
# and encoding 32 MiB of real Korean text (the benchmark's "korean" input,
# made from the system's message catalogs), the cost of one call on a
# 20-byte string, the binding (icv's C API one against pybind11 over the
# same code), and icv.dask over a tree of files with 1, 2 and 4 local
# workers.  Builds in Release in build-bench/ as bench/run.sh does.
#
#   bench/python.sh            the whole run
#   bench/python.sh --smoke    seconds: small inputs, few repetitions
#
# ICV_BENCH_INPUT_BYTES (default 32 MiB) sets the text's size; the
# interpreter is the one the tests use (ICV_PYTHON_TEST_INTERPRETER).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build-bench}"

smoke=()
if [[ "${1:-}" == --smoke ]]; then
    export ICV_BENCH_INPUT_BYTES=$((1 << 20))
    smoke=(--smoke)
fi
bytes="${ICV_BENCH_INPUT_BYTES:-$((32 << 20))}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_BENCH=ON \
    -DICV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-6}" --target bench_convert bench_python >&2
python=$(sed -n 's/^ICV_PYTHON_TEST_INTERPRETER:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n "$python" ]] || python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ICV_BENCH_INPUT_BYTES=$bytes "$build/bench/bench_convert" --write-input korean "$tmp/korean.cp949" >&2
PYTHONPATH="$build/python:$build/bench/python" "$python" "$root/bench/python_bench.py" \
    "${smoke[@]}" "$tmp/korean.cp949" "$tmp"
