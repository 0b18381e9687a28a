"""The Python package beside Python's own cp949 codec (run by
bench/python.sh): throughput on real Korean text, the cost of one short
call, the binding, and icv.dask with 1, 2 and 4 local workers.  Prints
markdown tables; every figure is the best of several repetitions (the
least disturbed by the rest of the machine), taken in turns with the
figures it is compared with."""
import argparse
import logging
import os
import platform
import shutil
import statistics
import sys
import time
import timeit

import icv


def best_of_rounds(fns, number, rounds):
    """The best time per call of each function, measured in turns within
    each round, so that all of them meet the same load on a shared
    machine."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            best[i] = min(best[i], timeit.timeit(fn, number=number) / number)
    return best


def machine():
    model = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as f:
            model = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return "%s, %d CPUs, Python %s (%s)" % (model, os.cpu_count(), platform.python_version(), sys.executable)


def usable_text(data):
    """The input cut to whole lines that Python's own codec also decodes (it
    lacks the user-defined rows), so that both do the same work."""
    lines = data.split(b"\n")
    keep = []
    for line in lines:
        try:
            line.decode("cp949")
            keep.append(line)
        except UnicodeDecodeError:
            pass
    return b"\n".join(keep)


def throughput(data, reps):
    text = data.decode("cp949")
    assert icv.decode(data) == text and icv.encode(text) == data
    mb = len(data) / 1e6
    rows = []
    utf16 = text.encode("utf-16-le")
    to_utf16, from_utf16 = icv.Converter("MS-CP949", "UTF-16LE"), icv.Converter("UTF-16LE", "MS-CP949")
    for what, ours, theirs in [
        ("decode (bytes to str)", lambda: icv.decode(data), lambda: data.decode("cp949")),
        ("the module alone: Converter(MS-CP949 to UTF-16LE)", lambda: to_utf16.convert(data),
         lambda: data.decode("cp949")),
        ("encode (str to bytes)", lambda: icv.encode(text), lambda: text.encode("cp949")),
        ("the module alone: Converter(UTF-16LE to MS-CP949)", lambda: from_utf16.convert(utf16),
         lambda: text.encode("cp949")),
    ]:
        t_ours, t_theirs = best_of_rounds([ours, theirs], 1, reps)
        rows.append((what, mb / t_theirs, mb / t_ours, t_theirs / t_ours))
    print("\n| %.0f MiB of Korean text | Python's cp949, MB/s | icv, MB/s | icv / Python |" % (len(data) / 2**20))
    print("| --- | ---: | ---: | ---: |")
    for what, theirs, ours, ratio in rows:
        print("| %s | %.0f | %.0f | %.2f× |" % (what, theirs, ours, ratio))
    print("\n| str of another width, as much text | Python's cp949, MB/s | icv, MB/s | icv / Python |")
    print("| --- | ---: | ---: | ---: |")
    for what, s, errors in other_widths(text, len(data)):
        mb = len(s.encode("cp949", errors)) / 1e6
        assert icv.encode(s, errors=errors) == s.encode("cp949", errors)
        t_ours, t_theirs = best_of_rounds([lambda: icv.encode(s, errors=errors),
                                           lambda: s.encode("cp949", errors)], 1, reps)
        print("| %s | %.0f | %.0f | %.2f× |" % (what, mb / t_theirs, mb / t_ours, t_theirs / t_ours))
    return text


def other_widths(text, size):
    """strs that Python stores in 1 and 4 bytes a character, of about `size`
    bytes of CP949: English with the Latin-1 signs the code page has, and
    the Korean text with one character past U+FFFF (which it lacks)."""
    line = "Set the range to 25\u00b0 \u00b1 2\u00b0, the ratio 3 \u00d7 4 \u00f7 2 (\u00a7 4 \u00b7 \u00bd).\n"
    latin = line * (size // len(line.encode("cp949")))
    return [("1 byte a character: English with Latin-1 signs, strict", latin, "strict"),
            ("4 bytes a character: the Korean text and one U+1F600, replace",
             text + "\U0001f600", "replace")]


def short_calls(data, number, repeat):
    text = data.decode("cp949")
    # 20 bytes of whole characters from the text: Hangul and a space or two.
    start = next(i for i in range(0, len(text)) if len(text[i : i + 12].encode("cp949")) >= 20)
    piece = text[start:]
    s = ""
    while len(s.encode("cp949")) < 20:
        s += piece[len(s)]
    b = s.encode("cp949")
    icv.register()
    cases = [
        ("bytes.decode('cp949')", lambda: b.decode("cp949")),
        ("icv.decode(b)", lambda: icv.decode(b)),
        ("icv.decode(b, 'ms-cp949', 'strict')", lambda: icv.decode(b, "ms-cp949", "strict")),
        ("bytes.decode('icv-ms-cp949') (the codec)", lambda: b.decode("icv-ms-cp949")),
        ("str.encode('cp949')", lambda: s.encode("cp949")),
        ("icv.encode(s)", lambda: icv.encode(s)),
        ("str.encode('icv-ms-cp949') (the codec)", lambda: s.encode("icv-ms-cp949")),
    ]
    print("\n| one call on %d bytes (%d characters) | ns per call | / Python's |" % (len(b), len(s)))
    print("| --- | ---: | ---: |")
    base = {}
    times = best_of_rounds([fn for _, fn in cases], number, repeat)
    for (name, _), t in zip(cases, times):
        t *= 1e9
        ref = base.setdefault("decode" if "decode" in name else "encode", t)
        print("| `%s` | %.0f | %.2f× |" % (name, t, t / ref))
    return b


def bindings(b, number, repeat):
    try:
        import binding_capi
    except ImportError:
        return
    try:
        import binding_pybind11
    except ImportError:
        binding_pybind11 = None
    print("\n| binding, same arguments | ns per call |")
    print("| --- | ---: |")
    rows = [("C API: parse the arguments, return None", lambda: binding_capi.noop(b)),
            ("C API: icv.decode(b)", lambda: icv.decode(b))]
    if binding_pybind11 is not None:
        assert binding_pybind11.decode(b) == icv.decode(b)
        rows += [("pybind11: take the arguments, return None", lambda: binding_pybind11.noop(b)),
                 ("pybind11: the same conversion code", lambda: binding_pybind11.decode(b))]
    for (name, _), t in zip(rows, best_of_rounds([fn for _, fn in rows], number, repeat)):
        print("| %s | %.0f |" % (name, t * 1e9))


def make_tree(data, root, files, size):
    """`files` files of `size` bytes of the text (whole lines, cycling
    through it) in eight directories."""
    lines = data.split(b"\n")
    i, total = 0, 0
    for n in range(files):
        d = os.path.join(root, "d%d" % (n % 8))
        os.makedirs(d, exist_ok=True)
        piece = []
        got = 0
        while got < size:
            piece.append(lines[i % len(lines)])
            got += len(piece[-1]) + 1
            i += 1
        chunk = b"\n".join(piece) + b"\n"
        with open(os.path.join(d, "f%03d.txt" % n), "wb") as f:
            f.write(chunk)
        total += len(chunk)
    return total


def timed_run(client, src, out, files, durable):
    best = None
    for _ in range(3):
        shutil.rmtree(out, ignore_errors=True)
        t0 = time.perf_counter()
        reports = icv.dask.convert_files([src], "MS-CP949", "UTF-8", output_dir=out, client=client,
                                         durable=durable)
        t = time.perf_counter() - t0
        assert len(reports) == files and all(r["status"] == "ok" for r in reports)
        best = t if best is None else min(best, t)
    return best


def dask_rows(data, scratch, files, size, workers_list):
    try:
        import distributed
        import icv.dask
    except ImportError:
        print("\n(no Dask figures: python3-distributed is not installed)")
        return
    src, out = os.path.join(scratch, "tree"), os.path.join(scratch, "out")
    total = make_tree(data, src, files, size)
    print("\n| icv.dask.convert_files, %d files of %.0f MiB (%.0f MB), CP949 to UTF-8 "
          "| seconds | MB/s | speed-up | MB/s, durable=False |" % (files, size / 2**20, total / 1e6))
    print("| --- | ---: | ---: | ---: | ---: |")
    first = None
    for n in workers_list:
        with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=logging.ERROR) as cluster:
            with distributed.Client(cluster) as client:
                client.run(lambda: __import__("icv").decode(b"x"))  # workers up, icv imported
                t = timed_run(client, src, out, files, True)
                t_fast = timed_run(client, src, out, files, False)
        first = first or t
        print("| %d worker%s | %.2f | %.0f | %.2f× | %.0f |"
              % (n, "s" if n > 1 else "", t, total / 1e6 / t, first / t, total / 1e6 / t_fast))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("input")
    ap.add_argument("scratch")
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args()
    with open(a.input, "rb") as f:
        data = usable_text(f.read())
    print("Machine: %s; load average %.1f at the start" % (machine(), os.getloadavg()[0]))
    print("Input: %d bytes of the benchmark's Korean text (%s)" % (len(data), os.path.basename(a.input)))
    reps, number = (2, 2000) if a.smoke else (9, 50000)
    throughput(data, reps)
    b = short_calls(data, number, 3 if a.smoke else 25)
    bindings(b, number, 3 if a.smoke else 25)
    if a.smoke:
        dask_rows(data, a.scratch, 8, 1 << 17, [1, 2])
    else:
        dask_rows(data, a.scratch, 32, 4 << 20, [1, 2, 4])
    print("\nLoad average %.1f at the end." % os.getloadavg()[0])


if __name__ == "__main__":
    main()
