"""Converting trees of files on a Dask cluster, one task per file.

    from dask.distributed import Client
    import icv.dask
    client = Client("tcp://scheduler:8786")
    reports = icv.dask.convert_files(["/archive/1998"], "MS-CP949", "UTF-8",
                                     output_dir="/archive-utf8/1998", client=client)

Each task reads its file in chunks through an icv.Converter and writes the
output atomically: into a temporary file beside the final one, renamed over
it only once the whole file converted, so a reader never sees half a file
and a failed file leaves nothing behind.  Every worker needs icv installed
and the files on a file system all of them see.
"""
import os
import shutil
import tempfile

import icv

CHUNK_SIZE = 1 << 20


def _report(path, output):
    return {
        "path": path,
        "output": output,
        "status": "ok",
        "bytes_in": 0,
        "bytes_out": 0,
        "illegal": 0,
        "non_identical": 0,
        "first_illegal": None,
        "error": None,
    }


def _convert_into(conv, path, tmp, report, chunk_size, durable):
    buf = bytearray(chunk_size)
    view = memoryview(buf)
    with open(path, "rb") as src, open(tmp, "wb") as dst:
        while True:
            n = src.readinto(buf)
            if not n:
                break
            out = conv.convert(view[:n])
            dst.write(out)
            report["bytes_out"] += len(out)
        out = conv.flush()
        dst.write(out)
        report["bytes_out"] += len(out)
        dst.flush()
        if durable:
            os.fsync(dst.fileno())
    shutil.copymode(path, tmp)


def convert_file(path, output, from_, to, errors="strict", chunk_size=CHUNK_SIZE, durable=True):
    """Converts the file `path` from encoding `from_` to `to` into `output`
    (directories made as needed), atomically, and returns its report: a
    dict with status ("ok" or "failed"), bytes_in, bytes_out, illegal (the
    illegal sequences ignored, replaced or written as hex forms),
    non_identical (characters the target lacks, as the module counts them),
    first_illegal (its byte offset, or None) and error (None, or the first
    error: where and what).  With durable (the default) the data is on disk
    before the rename (fsync), so that a crash leaves the old state or the
    whole new file."""
    report = _report(path, output)
    conv = icv.Converter(from_, to, errors)
    tmp = None
    try:
        if os.path.exists(output) and os.path.samefile(path, output):
            raise ValueError("the output would replace its input")
        directory = os.path.dirname(os.path.abspath(output))
        os.makedirs(directory, exist_ok=True)
        fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(output) + ".", dir=directory)
        os.close(fd)
        _convert_into(conv, path, tmp, report, chunk_size, durable)
        os.replace(tmp, output)
        tmp = None
    except UnicodeDecodeError as e:
        at = conv.bytes_in - len(e.object) + e.start
        report.update(status="failed", error="%s at byte offset %d (bytes %s)"
                      % (e.reason, at, e.object[e.start : e.end].hex(" ").upper()))
    except (OSError, ValueError) as e:
        report.update(status="failed", error=str(e))
    finally:
        if tmp is not None and os.path.exists(tmp):
            os.unlink(tmp)
    report.update(bytes_in=conv.bytes_in, illegal=conv.illegal_count,
                  non_identical=conv.non_identical_count, first_illegal=conv.first_illegal_offset)
    return report


def _files(paths):
    """The files named, and those under the directories named, sorted."""
    for p in paths:
        p = os.fspath(p)
        if not os.path.isdir(p):
            yield p
            continue
        for top, dirs, names in os.walk(p):
            dirs.sort()
            for n in sorted(names):
                yield os.path.join(top, n)


def _root(paths):
    dirs = [os.path.abspath(p if os.path.isdir(p) else os.path.dirname(p) or ".") for p in paths]
    return os.path.commonpath(dirs)


def convert_files(paths, from_, to, output_dir, errors="strict", *, root=None, client=None,
                  compute=True, chunk_size=CHUNK_SIZE, durable=True):
    """Converts every file of `paths` (files, and directories walked whole)
    from `from_` to `to`, one Dask task per file, each written to
    `output_dir` under its path relative to `root` (by default the deepest
    directory holding all of `paths`).  With a distributed `client` the
    tasks run on its cluster, else on Dask's default scheduler.  Returns
    the reports of convert_file() in the order of the files; with
    compute=False, the list of dask.delayed tasks instead.  chunk_size is
    the bytes read at a time, durable as for convert_file()."""
    import dask

    paths = [os.fspath(p) for p in paths]
    root = os.path.abspath(root) if root is not None else _root(paths)
    task = dask.delayed(convert_file, pure=False)
    tasks = []
    for f in _files(paths):
        out = os.path.join(os.fspath(output_dir), os.path.relpath(os.path.abspath(f), root))
        tasks.append(task(f, out, from_, to, errors, chunk_size, durable,
                          dask_key_name="icv-convert-%d-%s" % (len(tasks), os.path.basename(f))))
    if not compute:
        return tasks
    if client is not None:
        return client.gather(client.compute(tasks))
    return list(dask.compute(*tasks))
