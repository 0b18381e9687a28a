"""Error handlers beyond the built-in ones, and icv-hex for every codec.

The extension handles strict, ignore, replace, surrogateescape and icv-hex
itself.  Any other name (backslashreplace, xmlcharrefreplace, one of the
caller's own) is looked up with codecs.lookup_error() and driven from here:
the input is converted strictly up to each error, and the handler says what
stands for it and where to go on.
"""
import codecs

from icv import _icv


def _error_handler(exc):
    """The icv-hex handler for Python's own codecs: IL--XX for each byte of
    an undecodable sequence, NI--XX for each UTF-8 byte of an unencodable
    character, as icv's modules write them."""
    if isinstance(exc, UnicodeDecodeError):
        bad = exc.object[exc.start : exc.end]
        return "".join("IL--%02X" % b for b in bad), exc.end
    if isinstance(exc, UnicodeEncodeError):
        bad = exc.object[exc.start : exc.end].encode("utf-8", "surrogatepass")
        return "".join("NI--%02X" % b for b in bad), exc.end
    raise exc


def _resume(pos, length):
    return pos + length if pos < 0 else pos


def decode_with(handler, data, encoding, convert=None):
    """Decodes `data` (bytes) with a codecs error handler."""
    convert = convert or (lambda piece: _icv.decode(piece, encoding))
    out, pos = [], 0
    while True:
        try:
            out.append(convert(data[pos:]))
            return "".join(out)
        except UnicodeDecodeError as e:
            start, end = pos + e.start, pos + e.end
            out.append(_icv.decode(data[pos:start], encoding))
            rep, pos = handler(UnicodeDecodeError(e.encoding, data, start, end, e.reason))
            out.append(rep)
            pos = _resume(pos, len(data))


def encode_with(handler, text, encoding):
    """Encodes `text` with a codecs error handler."""
    out, pos = [], 0
    while True:
        try:
            out.append(_icv.encode(text[pos:], encoding))
            return b"".join(out)
        except UnicodeEncodeError as e:
            start, end = pos + e.start, pos + e.end
            out.append(_icv.encode(text[pos:start], encoding))
            rep, pos = handler(UnicodeEncodeError(e.encoding, text, start, end, e.reason))
            out.append(rep if isinstance(rep, bytes) else _icv.encode(rep, encoding))
            pos = _resume(pos, len(text))


def fallback(what, obj, encoding, errors):
    handler = codecs.lookup_error(errors)
    if what == "decode":
        return decode_with(handler, memoryview(obj).tobytes(), encoding)
    return encode_with(handler, obj, encoding)
