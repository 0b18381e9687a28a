#!/usr/bin/env bash
# Throughput of the C library module through iconv(3) beside the C library's
# own CP949 converter: builds in Release (build-bench/), makes the inputs,
# runs bench_gconv once with the module's configuration as built and once
# with only its INTERNAL steps (the chains the C library builds without the
# direct steps), and prints the best of the repetitions in MB/s of input
# (the run least disturbed by other work on the machine).  Towards CP949
# both chains begin with the C library's own step into its pivot form:
# "pivot step" is that step alone, and "limit/glibc" the most any step
# after it could reach against the C library's CP949.  Pin it to one core
# for figures worth comparing:
#
#   taskset -c 3 bench/gconv_run.sh [benchmark options...]   REPS (default 9) repetitions
#
# Inputs, about 1 MiB each, all text that both converters take and agree on:
#   ascii   the GPL-3 text;  hangul  the Korean message catalogs on this
#   machine;  mixed  the bundled sample's lines;  hanja  generated hanja words
#   with Hangul particles.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpora="$build/gconv-corpora"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_BENCH=ON \
    -DICV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_gconv icv_gconv

mkdir -p "$corpora" "$build/gconv-chain-only"
python3 - "$corpora" "$root/tests/data/sample.txt" <<'PY'
import glob, gettext, random, sys
out, sample = sys.argv[1], sys.argv[2]
TARGET = 1 << 20
# Characters where the two tables differ: left out of the inputs.
DIFFER = {"\u20ac", "\u00ae"}

def ok(text):
    try:
        text.encode("cp949")
    except UnicodeEncodeError:
        return False
    return not (DIFFER & set(text))

def write(name, lines):
    data, i = bytearray(), 0
    while len(data) < TARGET:
        data += lines[i % len(lines)].encode("cp949") + b"\n"
        i += 1
    open(f"{out}/{name}.txt", "wb").write(bytes(data[:TARGET].rsplit(b"\n", 1)[0] + b"\n"))

write("ascii", open("/usr/share/common-licenses/GPL-3", encoding="ascii").read().splitlines())
hangul = []
for mo in sorted(glob.glob("/usr/share/locale/ko/LC_MESSAGES/*.mo")):
    try:
        cat = gettext.GNUTranslations(open(mo, "rb"))._catalog
    except Exception:
        continue
    for v in cat.values():
        if isinstance(v, str) and sum(c >= "\uac00" for c in v) * 2 >= len(v) and ok(v):
            hangul.append(v.replace("\n", " "))
write("hangul", hangul or ["한국어 메시지가 없습니다."])
lines = []
for raw in open(sample, "rb").read().split(b"\n"):
    try:
        text = raw.decode("cp949")
    except UnicodeDecodeError:
        continue
    if ok(text):
        lines.append(text)
write("mixed", lines)
rng = random.Random(949)
hanja = [bytes([lead, trail]).decode("cp949") for lead in range(0xCA, 0xFE)
         for trail in range(0xA1, 0xFF)]
particles = ["은", "는", "을", "를", "의", "에", "이", "가", ""]
write("hanja", [" ".join("".join(rng.choice(hanja) for _ in range(rng.randint(2, 4)))
                         + rng.choice(particles) for _ in range(12)) for _ in range(256)])
PY

# The same module without its direct steps.
ln -sf ../gconv/ICV-MS-CP949.so "$build/gconv-chain-only/ICV-MS-CP949.so"
awk '!($1 == "module" && $2 == "MS-CP949//" && $3 != "INTERNAL")' "$build/gconv/gconv-modules" \
    >"$build/gconv-chain-only/gconv-modules"

inputs=("$corpora"/ascii.txt "$corpora"/hangul.txt "$corpora"/mixed.txt "$corpora"/hanja.txt)
opts=(--benchmark_repetitions="${REPS:-9}" --benchmark_out_format=json)
GCONV_PATH="$build/gconv" "$build/bench/bench_gconv" "${inputs[@]}" "${opts[@]}" \
    --benchmark_out="$build/gconv-direct.json" "$@" >/dev/null
GCONV_PATH="$build/gconv-chain-only" "$build/bench/bench_gconv" "${inputs[@]}" "${opts[@]}" \
    --benchmark_filter=/ours --benchmark_out="$build/gconv-chain.json" "$@" >/dev/null

python3 - "$build/gconv-direct.json" "$build/gconv-chain.json" <<'PY'
import json, sys
def best(path):
    m = {}
    for r in json.load(open(path))["benchmarks"]:
        if r.get("run_type") == "aggregate":
            continue
        name = r.get("run_name", r["name"])
        m[name] = max(m.get(name, 0), r["bytes_per_second"] / 1e6)
    return m
direct, chain = best(sys.argv[1]), best(sys.argv[2])
jobs = sorted({n.rsplit("/", 1)[0] for n in direct}, key=lambda j: (j.split("/")[1], j))
print(f"{'input/direction':<22}{'ours':>10}{'ours, chain':>13}{'glibc CP949':>13}{'ours/glibc':>12}"
      f"{'pivot step':>12}{'limit/glibc':>13}")
for j in jobs:
    o, g, c = direct.get(j + "/ours"), direct.get(j + "/glibc"), chain.get(j + "/ours")
    p = direct.get(j + "/pivot")
    fmt = lambda v: f"{v:.0f}" if v else "-"
    ratio = lambda a, b: f"{a / b:.2f}" if a and b else "-"
    print(f"{j:<22}{fmt(o):>10}{fmt(c):>13}{fmt(g):>13}{ratio(o, g):>12}{fmt(p):>12}{ratio(p, g):>13}")
PY
