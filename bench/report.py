#!/usr/bin/env python3
"""Turns bench_convert's results into markdown tables (used by bench/run.sh).

  report.py table RESULTS.json [--icount DIR] [--python FILE]
  report.py cli CP949FILE UTF8FILE [PIN...] -- ICVCONV
"""
import hashlib
import json
import os
import subprocess
import sys
import time

PEERS = ["module", "glibc", "icu", "encoding_rs", "python"]
PATTERNS = [("", "1 call"), ("_4k", "4 KiB calls")]


def machine():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def medians(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    out = {}
    for r in runs:
        if r.get("error_occurred"):
            continue
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
            continue
        out[r.get("run_name", r["name"])] = r
    return out


def icounts(directory):
    """{(target, input, peer): instructions per character} from callgrind's dumps."""
    with open(os.path.join(directory, "runs")) as f:
        runs = [line.split() for line in f if line.startswith("icount ")]
    out = {}
    for i, (_, target, name, peer, chars) in enumerate(runs, start=1):
        with open(os.path.join(directory, f"out.{i}")) as f:
            ir = next(int(l.split()[1]) for l in f if l.startswith("summary:"))
        out[(target, name, peer)] = ir / int(chars)
    return out


def time_ns(r):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[r.get("time_unit", "ns")]
    return r["cpu_time"] * scale


def rate(m, name):
    r = m.get(name)
    return None if r is None else r["bytes_per_second"] / 1e6


def cell(value, base=None):
    if value is None:
        return "–"
    if base:
        return f"{value:.0f} ({value / base:.2f}×)"
    return f"{value:.0f}"


def python_rates(path):
    """{name: a result as medians() gives it} from python_peer.py's lines."""
    out = {}
    with open(path) as f:
        for line in f:
            name, mbps = line.split()
            out[name] = {"bytes_per_second": float(mbps) * 1e6}
    return out


def is_encoding(target):
    """Whether a label's pair writes the code page: the form comes first."""
    return "%" in target and target.startswith(("UTF", "UCS"))


def throughput_table(m, ic, target, inputs):
    peers = [p for p in PEERS if any(f"{target}/{i}/{p}" in m for i in inputs)]
    head = [f"{p} {label}" for p in peers for _, label in PATTERNS]
    encoding = is_encoding(target)
    simd = "narrow" if encoding else "widen"
    limits = ["memcpy", simd] + (["read"] if encoding else [])
    head += ["memcpy of the output", "SIMD narrowing of ASCII" if encoding else "SIMD widening"]
    head += ["reading the input"] if encoding else []
    counted = [p for p in peers if p in ("module", "glibc", "icu")]
    if ic:
        head += [f"instr/char {p}" for p in counted] + ["instr/char module 4 KiB"]
    print(f"| input | " + " | ".join(head) + " |")
    print("|---" * (len(head) + 1) + "|")
    for i in inputs:
        row = []
        for p in peers:
            for suffix, _ in PATTERNS:
                base = rate(m, f"{target}/{i}/glibc{suffix}") if p != "glibc" else None
                row.append(cell(rate(m, f"{target}/{i}/{p}{suffix}"), base))
        for limit in limits:
            row.append(cell(rate(m, f"{target}/{i}/{limit}"), rate(m, f"{target}/{i}/glibc")))
        if ic:
            for p in counted + ["module_4k"]:
                v = ic.get((target, i, p))
                row.append("–" if v is None else f"{v:.1f}")
        print(f"| {i} | " + " | ".join(row) + " |")


def call_table(m, target):
    rows = []
    for group, title in (("one_char_call", "one 2-byte character per call"),
                         ("open_close", "open and close a handle")):
        for p in PEERS:
            r = m.get(f"{target}/{group}/{p}")
            if r is not None:
                rows.append(f"| {title} | {p} | {time_ns(r):.1f} |")
    if rows:
        print()
        print("| per call | converter | ns |")
        print("|---|---|---|")
        print("\n".join(rows))


def table(argv):
    m = medians(argv[0])
    opts = dict(zip(argv[1::2], argv[2::2]))
    ic = icounts(opts["--icount"]) if "--icount" in opts else {}
    if "--python" in opts:
        m.update(python_rates(opts["--python"]))
    targets, inputs = [], []
    for name in m:
        parts = name.split("/")
        if len(parts) == 3 and parts[2] == "memcpy":
            if parts[0] not in targets:
                targets.append(parts[0])
            if parts[1] not in inputs:
                inputs.append(parts[1])
    print(f"\nMB/s of the code page's input, or output towards it (medians; × = ratio to "
          f"glibc in the same call pattern) on {machine()}")
    for target in targets:
        if "%" in target:
            print(f"\n### {target.replace('%', ' to ')}\n")
        else:
            print(f"\n### MS-CP949 to {target}\n")
        throughput_table(m, ic, target, inputs)
        call_table(m, target)


def run_measured(cmd, stdout):
    """Wall time and peak resident set (KiB) of one run of `cmd`."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {proc.returncode}")
    return wall, usage.ru_maxrss


def digest(cmd):
    h = hashlib.sha256()
    with subprocess.Popen(cmd, stdout=subprocess.PIPE) as p:
        for block in iter(lambda: p.stdout.read(1 << 20), b""):
            h.update(block)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {p.returncode}")
    return h.hexdigest()


def cli_direction(path, pin, ours, theirs, what):
    """Times `ours` (icvconv as it comes, on every core it may use, and with
    one thread, as iconv runs) against `theirs` (iconv) on `path`, after
    checking that their outputs agree."""
    one = ours[:1] + ["-j", "1"] + ours[1:]
    cmds = {" ".join([os.path.basename(c[0])] + c[1:]): pin + c + [path] for c in (ours, one)}
    cmds[" ".join(theirs)] = pin + theirs + [path]
    sums = {name: digest(cmd) for name, cmd in cmds.items()}
    if len(set(sums.values())) != 1:
        sys.exit(f"{what}: icvconv and iconv write different output: nothing timed")
    size = os.path.getsize(path)
    results = {}
    with open(os.devnull, "wb") as null:
        for name, cmd in cmds.items():
            runs = [run_measured(cmd, null) for _ in range(3)]
            results[name] = (min(w for w, _ in runs), max(r for _, r in runs))
    glibc = results[" ".join(theirs)][0]
    print(f"\n{size >> 20} MiB of Korean text {what} to /dev/null, best of 3, on {machine()}, "
          f"{len(os.sched_getaffinity(0))} CPUs usable, load average {os.getloadavg()[0]:.1f}\n")
    print("| command | seconds | MB/s of input | × iconv | peak RSS (MiB) |")
    print("|---|---|---|---|---|")
    for name, (wall, rss) in results.items():
        print(f"| `{name} FILE` | {wall:.2f} | {size / wall / 1e6:.0f} | {glibc / wall:.2f} "
              f"| {rss / 1024:.1f} |")


def cli(argv):
    cp949, utf8 = argv[0], argv[1]
    sep = argv.index("--")
    pin, icvconv = argv[2:sep], argv[sep + 1]
    cli_direction(cp949, pin, [icvconv, "-f", "MS-CP949", "-t", "UCS-4LE"],
                  ["iconv", "-f", "CP949", "-t", "UCS-4LE"], "in CP949")
    cli_direction(utf8, pin, [icvconv, "-f", "UTF-8", "-t", "MS-CP949"],
                  ["iconv", "-f", "UTF-8", "-t", "CP949"], "in UTF-8")


def run_cpu(cmd):
    """Wall and processor seconds of one run of `cmd`, which may exit 0 or 1
    (illegal input found)."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(cmd, stdout=null, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{' '.join(cmd)}: exit {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def illegal(argv):
    """icvconv's modes for illegal input on random bytes, against iconv -c."""
    path = argv[0]
    sep = argv.index("--")
    pin, icvconv = argv[1:sep], argv[sep + 1]
    to = ["-f", "MS-CP949", "-t", "UTF-8", path]
    cmds = {
        "iconv -c -f CP949 -t UTF-8": pin + ["iconv", "-c", "-f", "CP949", "-t", "UTF-8", path],
        "icvconv -c": pin + [icvconv, "-c"] + to,
        "icvconv --illegal=replace": pin + [icvconv, "--illegal=replace"] + to,
        "icvconv --illegal=hex": pin + [icvconv, "--illegal=hex"] + to,
        "icvconv --check": pin + [icvconv, "--check", "-f", "MS-CP949", path],
    }
    results = {}
    for name, cmd in cmds.items():
        runs = [run_cpu(cmd) for _ in range(3)]
        results[name] = (min(w for w, _ in runs), min(c for _, c in runs))
    glibc = results["iconv -c -f CP949 -t UTF-8"][1]
    size = os.path.getsize(path)
    print(f"\n{size / 1e6:.0f} MB of random bytes to /dev/null, best of 3, on {machine()}\n")
    print("| command | wall s | CPU s | CPU × iconv -c |")
    print("|---|---|---|---|")
    for name, (wall, cpu) in results.items():
        print(f"| `{name} FILE` | {wall:.2f} | {cpu:.2f} | {cpu / glibc:.2f} |")


if __name__ == "__main__":
    {"table": table, "cli": cli, "illegal": illegal}[sys.argv[1]](sys.argv[2:])
