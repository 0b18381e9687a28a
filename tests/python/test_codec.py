"""icv's encodings as Python codecs: through open() in text mode, the
codecs module's iterators, and in place of Python's own cp949 only when
asked."""
import codecs
import io

import icv
import pytest

USER_DEFINED = b"\xc9\xa1"  # a user-defined row, unknown to Python's cp949
# What each edition reads it as: MS-CP949 U+F700, WINDOWS-949 (CP949, UHC) U+E000.
IN_MS_CP949, IN_WINDOWS_949 = "\uf700", "\ue000"


@pytest.fixture(autouse=True)
def registered():
    icv.register()
    yield
    icv.unregister()


@pytest.mark.parametrize(
    "name, codec, text",
    [
        ("icv-ms-cp949", "icv-ms-cp949", IN_MS_CP949),
        ("ICV-CP949", "icv-windows-949", IN_WINDOWS_949),
        ("icv_uhc", "icv-windows-949", IN_WINDOWS_949),
        ("icv-windows-949", "icv-windows-949", IN_WINDOWS_949),
    ],
)
def test_names(name, codec, text):
    info = codecs.lookup(name)
    assert info.name == codec
    assert USER_DEFINED.decode(name) == text


def test_unknown_names_stay_unknown():
    for name in ["icv-no-such", "icv-", "no-such"]:
        with pytest.raises(LookupError):
            codecs.lookup(name)


def test_pythons_own_cp949_is_left_alone():
    with pytest.raises(UnicodeDecodeError):
        USER_DEFINED.decode("cp949")
    assert codecs.lookup("cp949").name == "cp949"


def test_takeover_and_back():
    try:
        icv.register(takeover=True)
        for name in ["cp949", "uhc", "ms949", "CP949"]:
            assert USER_DEFINED.decode(name) == IN_WINDOWS_949, name
        assert IN_WINDOWS_949.encode("cp949") == USER_DEFINED
        assert "x".encode("utf-8") == b"x" and codecs.lookup("utf-8").name == "utf-8"
    finally:
        icv.unregister()
    with pytest.raises(UnicodeDecodeError):
        USER_DEFINED.decode("cp949")


def test_open_text_mode_universal_newlines(tmp_path, sample):
    # CR LF, CR and LF line ends, read with universal newlines.
    body = sample.replace(b"\n", b"\r\n")[:2000] + b"\rlast\nline"
    path = tmp_path / "crlf.txt"
    path.write_bytes(body)
    expected = icv.decode(body).replace("\r\n", "\n").replace("\r", "\n")
    with open(path, encoding="icv-ms-cp949") as f:
        assert f.read() == expected
    with open(path, encoding="icv-ms-cp949") as f:
        lines = f.readlines()
    assert "".join(lines) == expected and lines[-1] == "line"
    with open(path, encoding="icv-ms-cp949", newline="") as f:
        assert f.read() == icv.decode(body)


def test_open_write_and_read_back(tmp_path, sample):
    text = icv.decode(sample)
    path = tmp_path / "out.txt"
    with open(path, "w", encoding="icv-ms-cp949", newline="\r\n") as f:
        for line in text.splitlines(keepends=True):
            f.write(line)
    assert path.read_bytes() == sample.replace(b"\n", b"\r\n")


def test_open_surrogateescape_keeps_damaged_bytes(tmp_path, sample):
    damaged = sample[:500] + b"\x81\x80\xff" + sample[500:900] + b"\xb0"
    src, dst = tmp_path / "in.txt", tmp_path / "copy.txt"
    src.write_bytes(damaged)
    with open(src, encoding="icv-ms-cp949", errors="surrogateescape", newline="") as f:
        text = f.read()
    with open(dst, "w", encoding="icv-ms-cp949", errors="surrogateescape", newline="") as f:
        f.write(text)
    assert dst.read_bytes() == damaged


def test_seek_and_tell_in_text_mode(tmp_path, sample):
    path = tmp_path / "s.txt"
    path.write_bytes(sample)
    with open(path, encoding="icv-ms-cp949") as f:
        f.readline()
        f.readline()
        pos = f.tell()
        rest = f.read()
        f.seek(pos)
        assert f.read() == rest
    assert icv.decode(sample).split("\n", 2)[2] == rest


def test_codecs_iterators(sample):
    pieces = [sample[i : i + 7] for i in range(0, len(sample), 7)]
    assert "".join(codecs.iterdecode(pieces, "icv-ms-cp949")) == icv.decode(sample)
    text = icv.decode(sample)
    parts = [text[i : i + 5] for i in range(0, len(text), 5)]
    assert b"".join(codecs.iterencode(parts, "icv-ms-cp949")) == sample


def test_stream_reader_and_writer(sample):
    reader = codecs.getreader("icv-ms-cp949")(io.BytesIO(sample))
    assert reader.read() == icv.decode(sample)
    out = io.BytesIO()
    codecs.getwriter("icv-ms-cp949")(out).write(icv.decode(sample))
    assert out.getvalue() == sample


def test_incremental_with_a_python_handler():
    dec = codecs.getincrementaldecoder("icv-ms-cp949")("backslashreplace")
    assert dec.decode(b"a\x81") + dec.decode(b"\x80b\xb0", final=True) == "a\\x81\\x80b\\xb0"
