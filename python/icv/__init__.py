"""MS-CP949 and the other encodings of the icv host library, for Python.

    decode(data, encoding="ms-cp949", errors="strict") -> str
    encode(text, encoding="ms-cp949", errors="strict") -> bytes
    Converter(from_, to, errors="strict")  bytes to bytes, chunk by chunk
    register(takeover=False)   codecs "icv-<encoding>" for open() and codecs
    encodings(), aliases()     what the host library converts, found at run time

errors, everywhere: "strict" raises UnicodeDecodeError / UnicodeEncodeError
with the start and end of the offending sequence as the module delimits it;
"ignore"; "replace" (U+FFFD when decoding, "?" when encoding);
"surrogateescape" (illegal bytes as U+DC80..U+DCFF and back); "icv-hex"
(IL--XX for an illegal byte, NI--XX for a byte of a character the target
lacks; encoding turns IL--XX back into the byte).  Other names are looked up
with codecs.lookup_error().

The conversion is done by the modules that libicvhost loads (found in
"iconv" beside the library, or in ICV_MODULE_PATH).  icv.dask converts
trees of files on a Dask cluster.
"""
import codecs as _codecs

from icv import _fallback
from icv._codec import register, unregister
from icv._icv import Converter, decode, encode
from icv import _icv

__all__ = ["Converter", "aliases", "decode", "encode", "encodings", "register", "unregister"]

_icv._set_fallback(_fallback.fallback)
_codecs.register_error("icv-hex", _fallback._error_handler)


def encodings():
    """The encodings that decode() or encode() take, as the host library's
    modules name them (e.g. "MS-CP949"), sorted.  Names are matched without
    regard to case, and aliases() lists other names for them."""
    native = _icv.native_utf16
    names = set()
    for src, dst in _icv.list_modules():
        if dst == native:
            names.add(src)
        if src == native:
            names.add(dst)
    return sorted(names)


def aliases():
    """{alias: encoding} for the other names the host library accepts
    (e.g. "CP949": "MS-CP949")."""
    return dict(_icv.list_aliases())
