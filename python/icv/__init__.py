"""MS-CP949 and the other encodings of the icv host library, for Python.

Functions:
  decode(data, encoding="ms-cp949", errors="strict") -> str
  encode(text, encoding="ms-cp949", errors="strict") -> bytes
  Converter(from_, to, errors="strict"): bytes to bytes, chunk by chunk
  register(takeover=False): codecs named "icv-<encoding>" for open(), codecs.*
  encodings() -> list of the encoding names the host library converts
"""
from icv._icv import Converter, decode, encode

__all__ = ["Converter", "decode", "encode"]
