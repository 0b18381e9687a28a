"""icv.dask.convert_files on a local cluster of two worker processes, over
a small generated tree: one task per file, outputs as the converter makes
them, failures reported and leaving nothing behind."""
import logging
import os

import icv
import icv.dask
import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture
def tree(tmp_path, sample):
    """in/ with a dozen files in nested directories, one damaged, one empty."""
    src = tmp_path / "in"
    files = {}
    for i in range(12):
        rel = os.path.join("d%d" % (i % 3), "sub" if i % 2 else "", "f%02d.txt" % i)
        files[rel] = sample[: 200 * (i + 1)] if i != 5 else b""
    files[os.path.join("d1", "bad.txt")] = sample[:300] + b"\x81\x80" + sample[300:600]
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    return src, files


def test_one_task_per_file(tree, tmp_path):
    src, files = tree
    tasks = icv.dask.convert_files([src], "MS-CP949", "UTF-8", output_dir=tmp_path / "out", compute=False)
    assert len(tasks) == len(files)


def test_convert_a_tree_on_the_cluster(client, tree, tmp_path):
    src, files = tree
    out = tmp_path / "out"
    reports = icv.dask.convert_files([src], "MS-CP949", "UTF-8", output_dir=out, client=client)
    by_path = {os.path.relpath(r["path"], src): r for r in reports}
    assert sorted(by_path) == sorted(files)
    for rel, data in files.items():
        r = by_path[rel]
        if rel.endswith("bad.txt"):
            assert r["status"] == "failed" and "byte offset 300 (bytes 81 80)" in r["error"]
            assert not (out / rel).exists()
            continue
        assert (r["status"], r["error"], r["bytes_in"]) == ("ok", None, len(data)), r
        assert (out / rel).read_bytes() == icv.decode(data).encode("utf-8")
        assert r["bytes_out"] == len((out / rel).read_bytes())
    leftovers = [n for _, _, names in os.walk(out) for n in names if n.startswith(".")]
    assert leftovers == []


def test_replace_reports_counts(client, tree, tmp_path):
    src, files = tree
    bad = src / "d1" / "bad.txt"
    [r] = icv.dask.convert_files([bad], "MS-CP949", "UTF-8", output_dir=tmp_path / "o", errors="replace",
                                 client=client)
    assert (r["status"], r["illegal"], r["first_illegal"]) == ("ok", 1, 300)
    assert (tmp_path / "o" / "bad.txt").read_bytes() == icv.decode(files["d1/bad.txt"], errors="replace").replace(
        "\ufffd", "?").encode("utf-8")


def test_never_over_its_input(tree):
    src, _ = tree
    [r] = icv.dask.convert_files([src / "d0" / "f00.txt"], "MS-CP949", "UTF-8", output_dir=src / "d0")
    assert r["status"] == "failed" and "replace its input" in r["error"]
