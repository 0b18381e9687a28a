#!/usr/bin/env python3
"""Python's codecs as a peer towards the code page (used by bench/run.sh).

  python_peer.py LIST REPS OUT

LIST is what `bench_convert --write-given DIR` wrote: one line per pair and
input, "LABEL INPUT CODEC TARGET GIVEN EXPECTED".  Each input is converted by
bytes.decode(CODEC).encode(TARGET) in one call, and through the
incremental codecs in 4 KiB pieces, REPS times each; OUT receives one line
per run kind, "LABEL/INPUT/python[_4k] MB/s" (the median, in MB/s of the
code page's output, as bench_convert counts).  An input on which Python's
output is not the expected bytes is named on stderr and left out.
"""
import codecs
import statistics
import sys
import time

CHUNK = 4096


def one_call(data, codec, target):
    return data.decode(codec).encode(target)


def in_pieces(data, codec, target):
    dec = codecs.getincrementaldecoder(codec)()
    enc = codecs.getincrementalencoder(target)()
    out = []
    for i in range(0, len(data), CHUNK):
        out.append(enc.encode(dec.decode(data[i:i + CHUNK])))
    out.append(enc.encode(dec.decode(b"", final=True), final=True))
    return b"".join(out)


def median_rate(fn, data, codec, target, want, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        fn(data, codec, target)
        times.append(time.perf_counter() - start)
    return len(want) / statistics.median(times) / 1e6


def main(list_path, reps, out_path):
    reps = int(reps)
    lines = []
    for row in open(list_path):
        label, name, codec, target, given, expected = row.split()
        data, want = open(given, "rb").read(), open(expected, "rb").read()
        for suffix, fn in (("", one_call), ("_4k", in_pieces)):
            try:
                ok = fn(data, codec, target) == want
            except UnicodeError:
                ok = False
            if not ok:
                print(f"python: {label} {name}{suffix}: output differs, left out", file=sys.stderr)
                continue
            rate = median_rate(fn, data, codec, target, want, reps)
            lines.append(f"{label}/{name}/python{suffix} {rate:.1f}\n")
    open(out_path, "w").write("".join(lines))


if __name__ == "__main__":
    main(*sys.argv[1:])
