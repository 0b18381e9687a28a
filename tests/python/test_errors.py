"""The error modes: each against an independent statement of what it must
do (the host library's own hex forms, Python's conventions, round trips on
random bytes)."""
import codecs
import random
import re

import icv
import pytest
from conftest import HEX_ILLEGAL

# Valid text around damage of every kind: an ill-formed pair, a stray lead
# byte before a newline, bytes no code starts with, a lead byte cut off by
# the end.
DAMAGED = [
    (b"\xb0\xa1\x81\x80\xb0\xa2", 2, 4),
    (b"ab\xb0\ncd", 2, 3),
    (b"\xff\x80x", 0, 1),
    (b"\xb0\xa1\xa1", 2, 3),
    (b"x\xc7\x41", 1, 2),
]


@pytest.mark.parametrize("data,start,end", DAMAGED)
def test_strict_names_the_sequence(data, start, end):
    with pytest.raises(UnicodeDecodeError) as e:
        icv.decode(data)
    assert (e.value.start, e.value.end, e.value.object) == (start, end, data)
    assert e.value.encoding == "ms-cp949"


@pytest.mark.parametrize("data,start,end", DAMAGED)
def test_modes_replace_the_same_span(data, start, end):
    # What strict names is what the other modes replace, drop or escape.
    head, bad = icv.decode(data[:start]), data[start:end]
    assert icv.decode(data, errors="replace").startswith(head + "\ufffd")
    assert icv.decode(data, errors="ignore").startswith(head)
    assert icv.decode(data, errors="icv-hex").startswith(head + "".join("IL--%02X" % b for b in bad))
    escaped = "".join(chr(0xDC00 + b) for b in bad)
    assert icv.decode(data, errors="surrogateescape").startswith(head + escaped)


def random_damaged(rng, sample, n):
    """Pieces of real text, random bytes and cut characters, mixed."""
    out = bytearray()
    while len(out) < n:
        k = rng.randrange(3)
        if k == 0:
            i = rng.randrange(len(sample) - 40)
            out += sample[i : i + rng.randrange(1, 40)]
        elif k == 1:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 6)))
        else:
            out += bytes([rng.randrange(0x81, 0xFF)])
    return bytes(out)


def test_surrogateescape_round_trips_random_bytes(sample):
    rng = random.Random(1)
    for _ in range(200):
        data = random_damaged(rng, sample, rng.randrange(1, 300))
        text = icv.decode(data, errors="surrogateescape")
        assert icv.encode(text, errors="surrogateescape") == data, data


def test_icv_hex_round_trips_random_bytes(sample):
    # Decoding writes IL--XX, encoding restores it: lossless like
    # surrogateescape, in plain text.
    rng = random.Random(2)
    for _ in range(200):
        data = random_damaged(rng, sample, rng.randrange(1, 300))
        if b"IL--" in data:
            continue
        text = icv.decode(data, errors="icv-hex")
        assert icv.encode(text, errors="icv-hex") == data, data


def test_hex_forms_are_the_host_libraries(host, sample):
    rng = random.Random(3)
    data = random_damaged(rng, sample, 20000) + b"\n"
    theirs, stop, err = host.convert("MS-CP949", "UCS-4LE", data, HEX_ILLEGAL)
    assert icv.decode(data, errors="icv-hex") == theirs.decode("utf-32-le")


def test_encode_modes():
    text = "\uac00\u00e9x\U0001f600"
    assert icv.encode(text, errors="replace") == b"\xb0\xa1?x?"
    assert icv.encode(text, errors="ignore") == b"\xb0\xa1x"
    assert icv.encode(text, errors="icv-hex") == b"\xb0\xa1NI--C3NI--A9xNI--F0NI--9FNI--98NI--80"
    with pytest.raises(UnicodeEncodeError) as e:
        icv.encode(text)
    assert (e.value.start, e.value.end, e.value.object) == (1, 2, text)
    with pytest.raises(UnicodeEncodeError) as e:
        icv.encode("ab\udc80\ud800", errors="surrogateescape")
    assert (e.value.start, e.value.end) == (3, 4)
    with pytest.raises(UnicodeEncodeError) as e:
        icv.encode("ab\udc80\u00e9", errors="surrogateescape")
    assert (e.value.start, e.value.end) == (3, 4)


@pytest.mark.parametrize("errors", ["backslashreplace", "xmlcharrefreplace", "namereplace"])
def test_other_handlers_do_what_they_do_for_python(errors):
    # Python's own codec applies the handler to the same spans where the
    # two agree on what is illegal.
    text = "\uac00\u00e9x\U0001f600y"
    assert icv.encode(text, errors=errors) == text.encode("cp949", errors)
    if errors == "backslashreplace":
        data = b"\xb0\xa1\xff\xb0\xa2\x80"
        assert icv.decode(data, errors=errors) == data.decode("cp949", errors)


def test_a_handler_of_ones_own():
    seen = []

    def mark(exc):
        seen.append((exc.start, exc.end))
        return "<%d>" % (exc.end - exc.start), exc.end

    codecs.register_error("test-mark", mark)
    assert icv.decode(b"a\x81\x80b\xffc\xb0", errors="test-mark") == "a<2>b<1>c<1>"
    assert seen == [(1, 3), (4, 5), (6, 7)]


def test_unknown_names():
    with pytest.raises(LookupError):
        icv.decode(b"x", errors="no-such-handler")
    with pytest.raises(LookupError):
        icv.decode(b"x", encoding="no-such-encoding")
    with pytest.raises(LookupError):
        icv.encode("x", encoding="no/such")


def test_icv_hex_serves_pythons_codecs_too():
    assert b"a\x81\x80b".decode("cp949", "icv-hex") == "aIL--81IL--80b"
    assert "a\u00e9".encode("ascii", "icv-hex") == b"aNI--C3NI--A9"


def test_encodings_come_from_the_host_library():
    names = icv.encodings()
    assert "MS-CP949" in names
    assert icv.aliases()["CP949"] == "WINDOWS-949"
    # Three bytes are "abc" in each that reads ASCII as bytes (not the
    # wider Unicode forms, which have modules of their own to themselves).
    for name in names:
        if not name.startswith(("UTF-16", "UCS-4")):
            assert icv.decode(b"abc", name) == "abc"
    assert re.fullmatch("[A-Z0-9-]+", "".join(names))


def test_any_bytes_like_input(sample):
    text = icv.decode(sample)
    for data in (bytearray(sample), memoryview(sample), memoryview(b"xx" + sample)[2:]):
        assert icv.decode(data) == text
    with pytest.raises(UnicodeDecodeError) as e:
        icv.decode(bytearray(b"ab\xff"))
    assert (e.value.start, e.value.end, e.value.object) == (2, 3, b"ab\xff")
    with pytest.raises(TypeError):
        icv.decode("not bytes")
    with pytest.raises(TypeError):
        icv.encode(b"not str")
