#!/usr/bin/env python3
"""The parallel case: icvconv -j on one large file and on a tree of small
files, beside the C library's iconv(1) run file by file (a shell loop, and
find | xargs -P), with the write bandwidth of the same disk measured by dd.
Prints markdown tables (used by bench/run.sh --parallel).

  parallel.py BIG_FILE WORK_DIR ICVCONV [FILES] [FILE_BYTES]

BIG_FILE is CP949 text with newlines; WORK_DIR receives the tree and the
outputs (on the disk to measure).  Times are the best of REPS (default 3)
runs; the peak RSS is that of the converter process alone (from
/usr/bin/time), the largest of its runs; CPU seconds are user + system
time; "waited for a CPU" sums the run-queue wait of the converter's threads
(/proc/PID/task/*/schedstat), which shows how busy the machine was.
"""
import glob
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import machine  # noqa: E402

REPS = int(os.environ.get("REPS", "3"))


def task_times(pid):
    """Run and run-queue wait (ns) of each thread of process `pid` so far."""
    times = {}
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            run, wait, _ = map(int, open(stat).read().split())
            times[stat] = (run, wait)
        except (OSError, ValueError):
            pass
    return times


def timed(cmd, stdout=subprocess.DEVNULL, shell=False):
    """Wall seconds, peak RSS (KiB), CPU seconds (user + system) and seconds
    spent waiting for a CPU of the process `cmd` starts.  The command runs
    under /usr/bin/time, whose figure is the converter's own peak: the
    rusage of a child forked from this Python process would count the pages
    it had before exec.  A shell's RSS and wait are not reported."""
    rss_file = tempfile.NamedTemporaryFile(prefix="rss-", delete=False)
    rss_file.close()
    full = cmd if shell else ["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + cmd
    start = time.perf_counter()
    proc = subprocess.Popen(full, stdout=stdout, shell=shell)
    seen = {}
    while proc.poll() is None:
        for child in [] if shell else children(proc.pid):
            seen.update(task_times(child))
        time.sleep(0.005)
    wall = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"{cmd}: exit {proc.returncode}")
    rss = None if shell else int(open(rss_file.name).read().split()[-1])
    os.unlink(rss_file.name)
    wait = sum(w for _, w in seen.values()) / 1e9 if seen else None
    cpu = usage.ru_utime + usage.ru_stime - timed.cpu_before
    timed.cpu_before = usage.ru_utime + usage.ru_stime
    return wall, rss, cpu, wait


timed.cpu_before = 0.0


def children(pid):
    try:
        return [int(c) for c in open(f"/proc/{pid}/task/{pid}/children").read().split()]
    except (OSError, ValueError):
        return []


def best(cmd, prepare=None, **kw):
    """The fastest of REPS runs (its wall, CPU and wait), with the largest
    peak RSS of them."""
    runs = []
    for _ in range(REPS):
        if prepare:
            prepare()
        runs.append(timed(cmd, **kw))
    fastest = min(runs, key=lambda r: r[0])
    return fastest[0], max(r[1] for r in runs), fastest[2], fastest[3]


def make_tree(big, root, files, size):
    """`files` files of about `size` bytes cut from `big` after a newline,
    100 to a directory."""
    shutil.rmtree(root, ignore_errors=True)
    with open(big, "rb") as f:
        data = f.read(files * size * 2)
    at = 0
    for i in range(files):
        end = data.index(b"\n", at + size) + 1
        d = os.path.join(root, f"d{i // 100:03d}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"f{i:05d}.txt"), "wb") as out:
            out.write(data[at:end])
        at = end
    return at


def write_bandwidth(path, size):
    """MB/s of writing `size` bytes to a new file at `path` (dd, 1 MiB blocks)."""
    wall, _, _, _ = best(["dd", "if=/dev/zero", f"of={path}", "bs=1M", f"count={size >> 20}",
                       "conv=fdatasync", "status=none"])
    os.unlink(path)
    return size / wall / 1e6


def jobs_list():
    n = os.cpu_count() or 1
    return [j for j in (1, 2, 4, 8) if j < n] + ["all"]


def big_file(big, work, icvconv):
    size = os.path.getsize(big)
    out = os.path.join(work, "big.utf8")
    rows = []
    for j in jobs_list():
        opt = [] if j == "all" else ["-j", str(j)]
        cmd = [icvconv, "-f", "MS-CP949", "-t", "UTF-8", *opt, "-o"]
        null = best(cmd + [os.devnull, big])
        disk = best(cmd + [out, big])
        rows.append((f"`icvconv -j {j}`" if j != "all" else "`icvconv` (all cores)", null, disk))
    ours = open(out, "rb").read(1 << 20)
    with open(out, "wb") as f:
        disk = best(["iconv", "-f", "CP949", "-t", "UTF-8", big], stdout=f,
                    prepare=lambda: (f.seek(0), f.truncate()))
    if open(out, "rb").read(1 << 20) != ours:
        sys.exit("icvconv and iconv write different output")
    null = best(["iconv", "-f", "CP949", "-t", "UTF-8", big])
    rows.append(("`iconv -f CP949 -t UTF-8`", null, disk))
    out_size = os.path.getsize(out)
    os.unlink(out)
    dd = write_bandwidth(out, out_size)
    one_null, one_disk = rows[0][1][0], rows[0][2][0]
    print(f"\nOne file: {size >> 20} MiB of CP949 Korean text to UTF-8 ({out_size >> 20} MiB), "
          f"to /dev/null and to a file; best of {REPS}")
    print(f"(dd writes {out_size >> 20} MiB to that disk at {dd:.0f} MB/s, fdatasync included; "
          f"the converters do not sync)\n")
    print("| command | /dev/null: s | MB/s | × -j 1 | CPU s | waited for a CPU, s "
          "| file: s | MB/s | × -j 1 | peak RSS (MiB) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, (nw, nr, nc, nq), (dw, dr, _, _) in rows:
        print(f"| {name} | {nw:.2f} | {size / nw / 1e6:.0f} | {one_null / nw:.2f} | {nc:.2f} "
              f"| {nq:.2f} | {dw:.2f} | {size / dw / 1e6:.0f} | {one_disk / dw:.2f} "
              f"| {max(nr, dr) / 1024:.1f} |")


def tree(big, work, icvconv, files, file_bytes):
    src = os.path.join(work, "tree")
    total = make_tree(big, src, files, file_bytes)
    mirror = os.path.join(work, "mirror")
    clear = lambda: shutil.rmtree(mirror, ignore_errors=True)  # noqa: E731
    rows = []
    for j in jobs_list():
        opt = [] if j == "all" else ["-j", str(j)]
        wall, rss, cpu, wait = best([icvconv, "-f", "MS-CP949", "-t", "UTF-8", "-s", *opt, "-r",
                                     "--output-dir", mirror, src], prepare=clear)
        rows.append((f"`icvconv -r --output-dir -j {j}`" if j != "all"
                     else "`icvconv -r --output-dir` (all cores)", wall, rss, cpu, wait))
    n = os.cpu_count() or 1
    # The peers: one iconv process per file, as a user would write it.
    loop = (f'cd "{src}" && for f in */*.txt; do mkdir -p "{mirror}/${{f%/*}}"; '
            f'iconv -f CP949 -t UTF-8 "$f" > "{mirror}/$f" || exit 1; done')
    xargs = (f'cd "{src}" && find . -type d -exec mkdir -p "{mirror}/{{}}" \\; && '
             f'find . -name "*.txt" -print0 | xargs -0 -P {n} -n 64 sh -c '
             f'\'for f; do iconv -f CP949 -t UTF-8 "$f" > "{mirror}/$f" || exit 255; done\' sh')
    for name, cmd in ((f"shell loop over `iconv`", loop),
                      (f"`find | xargs -P {n}` over `iconv`", xargs)):
        clear()
        wall, _, cpu, _ = timed(cmd, shell=True)
        rows.append((name, wall, None, cpu, None))
    clear()
    loop_wall = rows[-2][1]
    print(f"\nA tree: {files} files of about {file_bytes >> 10} KiB ({total >> 20} MiB) "
          f"in {(files + 99) // 100} directories, mirrored as UTF-8; icvconv best of {REPS}, "
          f"the peers once\n")
    print("| command | seconds | files/s | × iconv loop | CPU s | waited for a CPU, s "
          "| peak RSS (MiB) |")
    print("|---|---|---|---|---|---|---|")
    for name, wall, rss, cpu, wait in rows:
        mem = f"{rss / 1024:.1f}" if rss is not None else "(shell)"
        waited = f"{wait:.2f}" if wait is not None else "(shell)"
        print(f"| {name} | {wall:.2f} | {files / wall:.0f} | {loop_wall / wall:.1f} | {cpu:.2f} "
              f"| {waited} | {mem} |")
    shutil.rmtree(src, ignore_errors=True)


def main(argv):
    big, work, icvconv = (os.path.abspath(a) for a in argv[:3])
    files = int(argv[3]) if len(argv) > 3 else 10000
    file_bytes = int(argv[4]) if len(argv) > 4 else 4096
    load = os.getloadavg()[0]
    print(f"\nOn {machine()}, {os.cpu_count()} CPUs (load average {load:.1f} at the start)")
    big_file(big, work, icvconv)
    tree(big, work, icvconv, files, file_bytes)
    print(f"\n(load average {os.getloadavg()[0]:.1f} at the end)")


if __name__ == "__main__":
    main(sys.argv[1:])
