"""icv's encodings as Python codecs: "icv-ms-cp949" and the like, for open(),
str.encode(), bytes.decode() and the codecs module, with incremental and
stream classes; optionally in place of Python's own codec of the same name.
"""
import codecs
import encodings as _py_encodings
import encodings.aliases as _py_aliases

from icv import _fallback, _icv

PREFIX = "icv-"
_BUILT_IN = {"strict", "ignore", "replace", "surrogateescape", "icv-hex"}
_infos = {}  # canonical name -> CodecInfo
_taken = {}  # name in encodings' cache -> what was there before (None: nothing)
_registered = False


def _canonical(encoding):
    """The host library's name for `encoding`, or None when it has no module
    from or to the native Unicode form."""
    for pair, side in (((encoding, _icv.native_utf16), 0), ((_icv.native_utf16, encoding), 1)):
        try:
            return _icv.codesets(*pair)[side]
        except (LookupError, OSError, ValueError):
            pass
    return None


class _Decoder(codecs.IncrementalDecoder):
    encoding = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        builtin = errors in _BUILT_IN
        self._d = _icv.Decoder(self.encoding, errors if builtin else "strict")
        self._handler = None if builtin else codecs.lookup_error(errors)

    def decode(self, input, final=False):
        if self._handler is None:
            return self._d.decode(input, final)
        # Offsets in the handler's exceptions count from the bytes held back
        # from the last call, so the joining is done here.
        pending, _ = self._d.getstate()
        self._d.reset()
        data = pending + memoryview(input).tobytes()
        return _fallback.decode_with(
            self._handler, data, self.encoding, lambda piece: self._d.decode(piece, final)
        )

    def reset(self):
        self._d.reset()

    def getstate(self):
        return self._d.getstate()

    def setstate(self, state):
        self._d.setstate(state)


class _Encoder(codecs.IncrementalEncoder):
    encoding = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        builtin = errors in _BUILT_IN
        self._e = _icv.Encoder(self.encoding, errors) if builtin else None

    def encode(self, input, final=False):
        if self._e is None:
            return _icv.encode(input, self.encoding, self.errors)
        return self._e.encode(input, final)

    def reset(self):
        if self._e is not None:
            self._e.reset()


def codec_info(encoding):
    """The CodecInfo of one of the host library's encodings (any of its
    names), or None when it has none."""
    canonical = _canonical(encoding)
    if canonical is None:
        return None
    if canonical in _infos:
        return _infos[canonical]

    functions = _icv.CodecFunctions(canonical)
    encode, decode = functions.encode, functions.decode

    attrs = {"encoding": canonical}
    dec = type("IncrementalDecoder", (_Decoder,), attrs)
    enc = type("IncrementalEncoder", (_Encoder,), attrs)
    reader = type("StreamReader", (codecs.StreamReader,), {"decode": staticmethod(decode)})
    writer = type("StreamWriter", (codecs.StreamWriter,), {"encode": staticmethod(encode)})
    info = codecs.CodecInfo(
        encode, decode, reader, writer, enc, dec, name=PREFIX + canonical.lower()
    )
    _infos[canonical] = info
    return info


def _search(name):
    name = name.replace("_", "-")
    if not name.startswith(PREFIX):
        return None
    return codec_info(name[len(PREFIX) :])


def _takeover_names():
    """Python's names for the codecs that icv's encodings replace: every
    host name and alias of an encoding other than the Unicode forms, as
    Python spells it, and Python's own aliases of the codec it means."""
    forms = {"UTF-8", "UTF-16LE", "UTF-16BE", "UCS-4LE", "UCS-4BE"}
    from icv import aliases, encodings

    names = {}
    for alias, target in list(aliases().items()) + [(e, e) for e in encodings()]:
        if target in forms or _canonical(target) is None:
            continue
        for n in {alias.lower(), alias.lower().replace("-", "_")}:
            names[n] = target
            py = _py_aliases.aliases.get(n.replace("-", "_"), n.replace("-", "_"))
            names[py] = target
    for alias, py in _py_aliases.aliases.items():
        if py in names:
            names[alias] = names[py]
    return names


def _takeover():
    for name, target in _takeover_names().items():
        if name not in _taken:
            _taken[name] = _py_encodings._cache.get(name)
        _py_encodings._cache[name] = codec_info(target)
    _forget_all()


def _no_codec(name):
    return None


def _forget_all():
    """Empties the interpreter's cache of codecs looked up, which
    codecs.unregister() does, so that names looked up before now are looked
    up again."""
    codecs.register(_no_codec)
    codecs.unregister(_no_codec)


def register(takeover=False):
    """Adds a codec search function for the names "icv-<encoding>"
    ("icv-ms-cp949", "icv-cp949", "icv-uhc", ...), so that open(path,
    encoding="icv-ms-cp949", errors="surrogateescape"), str.encode(),
    bytes.decode() and codecs.iterdecode() use icv.  Python's own "cp949"
    is left alone unless takeover is true: then "cp949" and every other
    name of an icv encoding that Python knows ("uhc", "ms949", ...) mean
    icv's codec too, until unregister().  Calling it again does no harm."""
    global _registered
    if not _registered:
        codecs.register(_search)
        _registered = True
    if takeover:
        _takeover()


def unregister():
    """Undoes register(): the "icv-" names are gone and any names taken
    over mean Python's own codecs again."""
    global _registered
    if _registered:
        codecs.unregister(_search)
        _registered = False
    for name, before in _taken.items():
        if before is None:
            _py_encodings._cache.pop(name, None)
        else:
            _py_encodings._cache[name] = before
    _taken.clear()
    _forget_all()
