"""Every byte pair and every scalar value through icv agrees with the host
library called directly: one call over all of them, compared whole, the
difference formatted only on failure."""
import random
import re

import icv
import pytest
from conftest import HEX_ILLEGAL, HEX_NON_ID, ILLEGAL_REPLACE, RESTORE_HEX_ILLEGAL, first_difference

CP949 = "MS-CP949"
NATIVE = "UCS-4LE"


@pytest.fixture(scope="module")
def pairs():
    """All 65,536 byte pairs, each followed by a newline so that one pair's
    illegal bytes cannot reach into the next."""
    return b"".join(bytes((a, b, 10)) for a in range(256) for b in range(256))


@pytest.fixture(scope="module")
def scalars():
    """Every scalar value (no surrogates), each followed by a newline."""
    return "".join(chr(c) + "\n" for c in range(0x110000) if not 0xD800 <= c < 0xE000)


@pytest.fixture(scope="module")
def scalar_bytes(scalars):
    """What each scalar encodes to with errors="replace", one a line (no
    two-byte code holds a newline byte)."""
    lines = icv.encode(scalars, errors="replace").split(b"\n")[:-1]
    assert lines[10:12] == [b"", b""]  # U+000A itself
    lines[10:12] = [b"\n"]
    assert len(lines) == len(scalars) // 2
    return lines


def host_text(host, data, flags):
    out, stop, err = host.convert(CP949, NATIVE, data, flags)
    assert (stop, err) == (len(data), 0)
    return out.decode("utf-32-le")


def test_pairs_decode_as_the_host_writes_hex_forms(host, pairs):
    mine = icv.decode(pairs, errors="icv-hex")
    theirs = host_text(host, pairs, HEX_ILLEGAL)
    assert mine == theirs, first_difference(mine, theirs)


def test_pairs_replace_one_sequence_by_one_character(host, pairs):
    # The module's own replacement is "?" per sequence, Python's U+FFFD.
    mine = icv.decode(pairs, errors="replace")
    theirs = host_text(host, pairs, ILLEGAL_REPLACE)
    mine_q = mine.replace("\ufffd", "?")
    assert mine_q == theirs, first_difference(mine_q, theirs)


def test_pairs_escape_exactly_the_illegal_bytes(host, pairs):
    escaped = icv.decode(pairs, errors="surrogateescape")
    as_hex = "".join("IL--%02X" % (ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in escaped)
    theirs = host_text(host, pairs, HEX_ILLEGAL)
    assert as_hex == theirs, first_difference(as_hex, theirs)
    assert icv.encode(escaped, errors="surrogateescape") == pairs


def test_pairs_ignore_drops_the_illegal_sequences(host, pairs):
    # Every hex form is IL-- and two hex digits: dropping them all leaves
    # what ignore keeps.
    kept = re.sub("IL--[0-9A-F]{2}", "", host_text(host, pairs, HEX_ILLEGAL))
    assert icv.decode(pairs, errors="ignore") == kept


def test_strict_spans_agree_with_the_c_api(host, pairs):
    """Where the module stops and how long it says the sequence is: for a
    sample of pairs, after a little valid text."""
    rng = random.Random(949)
    lines = [pairs[i : i + 3] for i in range(0, len(pairs), 3)]
    bad = [line for line in lines if "\ufffd" in icv.decode(line, errors="replace")]
    assert len(bad) > 1000
    for line in rng.sample(bad, 1500):
        data = b"ok " + line + b"\xb0\xa1"
        _, stop, err = host.convert(CP949, NATIVE, data)
        with pytest.raises(UnicodeDecodeError) as e:
            icv.decode(data)
        length = host.illegal_length(CP949, NATIVE, data[stop:])
        if (e.value.start, e.value.end, err) != (stop, stop + length, 84):
            pytest.fail("%r: icv says %d..%d, the C API %d..%d (errno %d)"
                        % (data, e.value.start, e.value.end, stop, stop + length, err))


def test_scalars_encode_as_the_host_does(host, scalars):
    # The module from UTF-16, which icv reads a str as (the UCS-4 reader
    # drops U+FEFF); "?" for every character the target lacks.
    data = scalars.encode("utf-16-le")
    theirs, stop, err = host.convert("UTF-16LE", CP949, data)
    assert (stop, err) == (len(data), 0)
    mine = icv.encode(scalars, errors="replace")
    assert mine == theirs, first_difference(mine, theirs)


@pytest.mark.parametrize("errors", ["strict", "replace", "ignore", "surrogateescape", "icv-hex"])
def test_every_str_width_encodes_alike(errors):
    # A str is stored in 1, 2 or 4 bytes a character after its widest
    # character, and read accordingly: text of each width, concatenated,
    # encodes as its pieces do.
    pieces = ["a\u00a7", "\u00a7\uac00", "\u00a7\U0001f600"] if errors == "strict" else [
        "caf\u00e9\u00a7", "\ufeff\uac00\u00e9", "\U0001f600\ufeff\u00e9"]
    if errors == "surrogateescape":
        # Nothing past U+FFFF is in the target.
        pieces = ["a\u00a7\udcb0", "\udcff\u00a7\uac00\udcb0"]
    if errors == "strict":
        with pytest.raises(UnicodeEncodeError) as e:
            icv.encode(pieces[2])
        assert (e.value.start, e.value.end) == (1, 2)
        pieces[2] = pieces[2][0]
    whole = icv.encode("".join(pieces), errors=errors)
    assert whole == b"".join(icv.encode(p, errors=errors) for p in pieces)
    for p in pieces:
        with pytest.raises(UnicodeEncodeError) as e:
            icv.encode("\u00e9\u00e9" + p, errors="strict")
        assert (e.value.start, e.value.end) == (0, 1)


def test_scalars_hex_forms_as_the_host_writes_them(host, scalars):
    # The BMP and every 16th character past it: hex forms are written by
    # one path whatever the character.
    bmp = scalars.index("\U00010000")
    text = scalars[:bmp] + "".join(scalars[i : i + 2] for i in range(bmp, len(scalars), 32))
    theirs, stop, err = host.convert("UTF-8", CP949, text.encode("utf-8"), HEX_NON_ID | RESTORE_HEX_ILLEGAL)
    assert (stop, err) == (len(text.encode("utf-8")), 0)
    mine = icv.encode(text, errors="icv-hex")
    assert mine == theirs, first_difference(mine, theirs)


def test_scalars_decode_back(scalars, scalar_bytes):
    """What every scalar encodes to decodes back to it, unless the module
    wrote "?" for a character it lacks."""
    encodable = [c for c, b in zip(scalars[::2], scalar_bytes) if c == "?" or b != b"?"]
    text = "\n".join(encodable)
    assert icv.decode(icv.encode(text)) == text
    assert len(encodable) > 17000


def test_unencodable_spans_agree_with_the_c_api(host, scalars, scalar_bytes):
    rng = random.Random(7)
    lacking = [c for c, b in zip(scalars[::2], scalar_bytes) if c != "?" and b == b"?"]
    for c in rng.sample(lacking, 500):
        text = "\uac00a" + c + "b"
        with pytest.raises(UnicodeEncodeError) as e:
            icv.encode(text)
        at, n = host.find_non_identical("UTF-16LE", CP949, text.encode("utf-16-le"))
        assert (e.value.start, e.value.end) == (at // 2, at // 2 + 1), repr(c)
        assert n == len(c.encode("utf-16-le"))



# Places where a long str read a slice at a time may be cut, whatever the
# slice's length (a power of two from 8 Ki characters).
SLICE_ENDS = [n + d for n in (1 << 13, 1 << 14, 1 << 15, 1 << 16) for d in (-2, -1, 0, 1)]


def with_at(filler, specials, length):
    """A str of `length` characters of `filler` with specials[i] put at
    SLICE_ENDS[i] (cycling through them)."""
    chars = list((filler * (length // len(filler) + 1))[:length])
    for i, at in enumerate(at for at in SLICE_ENDS if at < length):
        s = specials[i % len(specials)]
        chars[at : at + len(s)] = list(s)
    return "".join(chars)[:length]


LENGTH = SLICE_ENDS[-1] + 100


@pytest.mark.parametrize("errors", ["strict", "replace", "ignore", "surrogateescape"])
def test_long_strs_of_one_byte_encode_as_those_of_two(errors):
    # Plus one Hangul syllable a str of 1 byte a character is one of 2,
    # which is read unsliced.
    specials = ["\u00b1", "\u00a7\u00b0", "\u00d7"] if errors in ("strict", "surrogateescape") else [
        "\u00e9", "\u00a7", "\u00e9\u00e9", "\u00ff"]
    text = with_at("a\u00a7b ", specials, LENGTH)
    mine, theirs = icv.encode(text, errors=errors), icv.encode(text + "\uac00", errors=errors)
    assert mine + b"\xb0\xa1" == theirs, first_difference(mine + b"\xb0\xa1", theirs)


@pytest.mark.parametrize("errors", ["replace", "ignore"])
def test_long_strs_of_four_bytes_encode_as_their_utf16(errors):
    # What the module makes of the str's UTF-16 copy, code points of
    # surrogates side by side joined into one pair as in the copy; each
    # special at every place where a slice may end.
    for special in ["\U0001f600", "\ud83d\ude00", "\ud83da", "\ude00", "\u00e9\U0001f600", "\ufeff"]:
        text = "\ufeff" + with_at("a\u00a7\uac00 ", [special], LENGTH) + "\U0001f600"
        c = icv.Converter("UTF-16LE", "MS-CP949", errors=errors)
        theirs = c.convert(text.encode("utf-16-le", "surrogatepass")) + c.flush()
        mine = icv.encode(text, errors=errors)
        assert mine == theirs, (special, first_difference(mine, theirs))


@pytest.mark.parametrize("special", ["\u00e9", "\U0001f600", "\ud83d\ude00", "\ud83da"])
def test_long_strs_stop_at_the_characters_index(special):
    # The first character the target lacks, or lone surrogate, wherever
    # slices end: a str of 1 byte a character for U+00E9, of 4 for the rest.
    for at in SLICE_ENDS:
        text = with_at("a\u00a7b ", [""], at) + special + "b" * 20
        if special != "\u00e9":
            text += "\U0001f600"
        with pytest.raises(UnicodeEncodeError) as e:
            icv.encode(text)
        assert (e.value.start, e.value.end) == (at, at + 1), (special, at)
