#!/usr/bin/env python3
"""Prints the gain of each speed-only path of the bulk run from a
bench_bulk_paths JSON output: one markdown row per path, target, input and
call pattern, with the median MB/s of CP949 input with the path and without
it.

Usage: paths_report.py FILE.json
"""

import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).removesuffix("/real_time")
        out.setdefault((b.get("family_index", 0), name), []).append(b["bytes_per_second"] / 1e6)
    # In the order the cases were registered, whatever order they ran in.
    return ({name: sorted(v)[len(v) // 2] for (_, name), v in sorted(out.items())},
            data.get("context", {}))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rates, context = medians(sys.argv[1])
    print("%s, %s CPUs at %s MHz; MB/s of input, medians\n"
          % (context.get("host_name", "?"), context.get("num_cpus", "?"),
             context.get("mhz_per_cpu", "?")))
    print("| path | target | input | calls | with | without | gain |")
    print("|---|---|---|---|---:|---:|---:|")
    for name, with_rate in rates.items():
        path, variant, rest = name.split("/", 2)
        if variant != "with":
            continue
        without_rate = rates.get("%s/without/%s" % (path, rest))
        if without_rate is None:
            continue
        target, input_name, calls = rest.split("/")
        print("| %s | %s | %s | %s | %.0f | %.0f | %+.1f%% |"
              % (path, target, input_name, calls, with_rate, without_rate,
                 100 * (with_rate / without_rate - 1)))


if __name__ == "__main__":
    main()
