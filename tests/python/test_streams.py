"""Converter and the incremental decoder and encoder: a stream cut
anywhere converts as one call does."""
import random

import icv
import pytest
from icv import _icv
from test_errors import random_damaged


def chunks(rng, data):
    """`data` cut at random places, empty pieces included."""
    cuts = sorted(rng.randrange(len(data) + 1) for _ in range(rng.randrange(0, 12)))
    return [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]


@pytest.mark.parametrize("errors", ["ignore", "replace", "icv-hex"])
@pytest.mark.parametrize("to", ["UTF-8", "UTF-16LE", "UCS-4BE"])
def test_converter_split_anywhere_agrees_with_one_call(sample, errors, to):
    rng = random.Random(hash((errors, to)) & 0xFFFF)
    for _ in range(60):
        data = random_damaged(rng, sample, rng.randrange(1, 200))
        one = icv.Converter("MS-CP949", to, errors)
        whole = one.convert(data) + one.flush()
        c = icv.Converter("MS-CP949", to, errors)
        pieces = b"".join(c.convert(p) for p in chunks(rng, data)) + c.flush()
        assert pieces == whole, data
        assert (c.illegal_count, c.first_illegal_offset) == (one.illegal_count, one.first_illegal_offset)


def test_converter_every_cut_of_valid_text(sample):
    # Every cut point of a stretch of Hangul, hanja and symbols.
    data = sample[:300]
    whole = icv.decode(data).encode("utf-8")
    for cut in range(len(data) + 1):
        c = icv.Converter("cp949", "utf-8")
        assert c.convert(data[:cut]) + c.convert(data[cut:]) + c.flush() == whole


def test_converter_back_and_counts(sample):
    back = icv.Converter("UTF-8", "MS-CP949")
    text = icv.decode(sample).encode("utf-8")
    assert back.convert(text[:7]) + back.convert(text[7:]) + back.flush() == sample
    c = icv.Converter("MS-CP949", "UTF-8", errors="replace")
    out = c.convert(b"ab\x81\x80c\xff") + c.flush()
    assert out == b"ab?c?"
    assert (c.illegal_count, c.first_illegal_offset, c.bytes_in) == (2, 2, 6)


def test_converter_strict_and_cut_at_the_end():
    c = icv.Converter("MS-CP949", "UTF-8")
    assert c.convert(b"a\xb0") == b"a"
    with pytest.raises(UnicodeDecodeError) as e:
        c.flush()
    assert e.value.reason == "incomplete multibyte sequence"
    assert c.convert(b"\xb0\xa1") + c.flush() == "\uac00".encode()
    with pytest.raises(UnicodeDecodeError) as e:
        c.convert(b"xy\x81\x80")
    assert (e.value.start, e.value.end) == (2, 4)
    with pytest.raises(ValueError):
        icv.Converter("MS-CP949", "UTF-8", "surrogateescape")


def test_converter_names_a_character_the_target_lacks():
    c = icv.Converter("UTF-8", "MS-CP949")
    with pytest.raises(UnicodeDecodeError) as e:
        c.convert("\uac00x\u00e9y".encode())
    assert (e.value.start, e.value.end) == (4, 6)
    hexed = icv.Converter("UTF-8", "MS-CP949", "icv-hex")
    assert hexed.convert("x\u00e9".encode()) + hexed.flush() == b"xNI--C3NI--A9"
    assert hexed.non_identical_count > 0


@pytest.mark.parametrize("errors", ["strict", "ignore", "replace", "surrogateescape", "icv-hex"])
def test_incremental_decoder_agrees_with_decode(sample, errors):
    rng = random.Random(len(errors))
    for _ in range(60):
        data = random_damaged(rng, sample, rng.randrange(1, 200)) if errors != "strict" else sample[: rng.randrange(400)]
        try:
            whole = icv.decode(data, errors=errors)
        except UnicodeDecodeError:
            continue
        d = _icv.Decoder("ms-cp949", errors)
        parts = [d.decode(p) for p in chunks(rng, data)]
        assert "".join(parts) + d.decode(b"", True) == whole


@pytest.mark.parametrize("errors", ["strict", "replace", "surrogateescape", "icv-hex"])
def test_incremental_encoder_agrees_with_encode(sample, errors):
    rng = random.Random(7)
    text = icv.decode(sample) + ("\u00e9\U0001f600\ufeff" if errors not in ("strict", "surrogateescape") else "\udcb0")
    if errors == "strict":
        text = text[:-1]
    whole = icv.encode(text, errors=errors)
    for _ in range(30):
        e = _icv.Encoder("ms-cp949", errors)
        out = b"".join(e.encode(p) for p in chunks(rng, text)) + e.encode("", True)
        assert out == whole


def test_threads_convert_at_once(sample):
    # Long inputs let go of the GIL: threads decoding and encoding at once,
    # through the shared pools, each get their own result.
    from concurrent.futures import ThreadPoolExecutor

    texts = [icv.decode(sample) * (100 + i) for i in range(8)]
    datas = [icv.encode(t) for t in texts]
    assert len(datas[0]) > 64 * 1024
    with ThreadPoolExecutor(4) as pool:
        back = list(pool.map(lambda d: icv.decode(d), datas * 2))
        again = list(pool.map(lambda t: icv.encode(t), texts * 2))
    assert back == texts * 2 and again == datas * 2
