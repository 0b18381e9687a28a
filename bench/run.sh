#!/usr/bin/env bash
# Builds the module and the benchmark in Release (in build-bench/), runs the
# benchmark and prints a table of medians: MB/s (10^6 input bytes per second)
# per converter and input, then the per-call costs.
#
#   bench/run.sh [benchmark options...]      e.g. --benchmark_filter=convert/
#
# REPS (default 5) sets the repetitions whose median is shown; BENCH_CPU pins
# the run to one CPU with taskset, which steadies the figures on a busy host.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
json="$build/bench_convert.json"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_BENCH=ON \
    -DICV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_convert

pin=()
if [[ -n "${BENCH_CPU:-}" ]]; then pin=(taskset -c "$BENCH_CPU"); fi

"${pin[@]}" "$build/bench/bench_convert" \
    --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json "$@"

if ! command -v python3 >/dev/null; then
    echo "python3 not found: the results are in $json" >&2
    exit 0
fi

python3 - "$json" <<'EOF'
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

# Medians when there are repetitions, plain runs otherwise.
median = {}
for r in runs:
    if r.get("error_occurred"):
        continue
    name = r.get("run_name", r["name"])
    if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
        continue
    median[name] = r

converters = ["ours", "glibc", "icu_convertEx", "icu_toUnicode"]
inputs = []
for name in median:
    parts = name.split("/")
    if parts[0] == "convert" and parts[1] not in inputs:
        inputs.append(parts[1])
present = [c for c in converters if any(f"convert/{i}/{c}" in median for i in inputs)]

if inputs:
    print()
    print("Throughput, MB/s of CP949 input (median)")
    head = f"{'input':<8}" + "".join(f"{c:>15}" for c in present) + f"{'ours/best peer':>16}"
    print(head)
    print("-" * len(head))
    for i in inputs:
        row = f"{i:<8}"
        rates = {}
        for c in present:
            r = median.get(f"convert/{i}/{c}")
            if r is None:
                row += f"{'-':>15}"
                continue
            rates[c] = r["bytes_per_second"] / 1e6
            row += f"{rates[c]:>15.1f}"
        peers = [v for c, v in rates.items() if c != "ours"]
        if "ours" in rates and peers:
            row += f"{rates['ours'] / max(peers):>15.2f}x"
        print(row)

def time_ns(r):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[r.get("time_unit", "ns")]
    return r["cpu_time"] * scale

for group, title in (("small_call", "One 2-byte character per call"),
                     ("open_close", "Open and close a handle"),
                     ("oneshot", "One whole short string per call (open, convert, close)")):
    rows = [(n.split("/", 1)[1], r) for n, r in median.items() if n.startswith(group + "/")]
    if not rows:
        continue
    print()
    print(f"{title}, ns per call (median)")
    for n, r in rows:
        print(f"  {n:<28}{time_ns(r):>10.1f}")
EOF
