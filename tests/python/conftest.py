"""What the Python tests share: the host library itself through ctypes, as
the oracle the package must agree with, and the package's paths."""
import ctypes
import os

import pytest

ILLEGAL_REPLACE = 0x0002
HEX_ILLEGAL = 0x0200
HEX_NON_ID = 0x1000
RESTORE_HEX_ILLEGAL = 0x0400
E2BIG, EILSEQ, EINVAL = 7, 84, 22
SOURCE_DIR = os.environ.get("ICV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


class Host:
    """libicvhost's C API, called directly."""

    def __init__(self, path):
        lib = ctypes.CDLL(path, use_errno=True)
        lib.icv_open.restype = ctypes.c_void_p
        lib.icv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        lib.icv_close.argtypes = [ctypes.c_void_p]
        pp = ctypes.POINTER(ctypes.c_void_p)
        sp = ctypes.POINTER(ctypes.c_size_t)
        lib.icv_convert.restype = ctypes.c_size_t
        lib.icv_convert.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
        lib.icv_illegal_length.restype = ctypes.c_size_t
        lib.icv_illegal_length.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.icv_find_non_identical.restype = ctypes.c_size_t
        lib.icv_find_non_identical.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, sp, sp]
        self.lib = lib
        self.handles = {}

    def open(self, src, dst, flags=0):
        """A handle of the pair in its initial state, kept for the next use."""
        key = (src, dst, flags)
        h = self.handles.pop(key, None) or self.lib.icv_open(dst.encode(), src.encode(), flags)
        assert h, "icv_open(%s, %s) failed" % (dst, src)
        self.lib.icv_convert(h, None, None, None, None)
        return h

    def give_back(self, h, src, dst, flags=0):
        self.handles[(src, dst, flags)] = h

    def convert(self, src, dst, data, flags=0):
        """One pass over `data`, as one icv_convert() call would make it
        given room enough: (output, offset where it stopped, errno or 0),
        then the handle's final state written."""
        h = self.open(src, dst, flags)
        try:
            room = len(data) * 8 + 64
            buf = ctypes.create_string_buffer(room)
            inp = ctypes.c_void_p(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value)
            start = inp.value
            il = ctypes.c_size_t(len(data))
            out = ctypes.c_void_p(ctypes.addressof(buf))
            ol = ctypes.c_size_t(room)
            r = self.lib.icv_convert(h, ctypes.byref(inp), ctypes.byref(il), ctypes.byref(out), ctypes.byref(ol))
            err = ctypes.get_errno() if r == ctypes.c_size_t(-1).value else 0
            assert err != E2BIG
            stop = (inp.value or start) - start if len(data) else 0
            if err == 0:
                self.lib.icv_convert(h, None, None, ctypes.byref(out), ctypes.byref(ol))
            return buf.raw[: room - ol.value], stop, err
        finally:
            self.give_back(h, src, dst, flags)

    def illegal_length(self, src, dst, data):
        h = self.open(src, dst)
        try:
            return self.lib.icv_illegal_length(h, data, len(data))
        finally:
            self.give_back(h, src, dst)

    def find_non_identical(self, src, dst, data):
        h = self.open(src, dst)
        try:
            n, tail = ctypes.c_size_t(), ctypes.c_size_t()
            at = self.lib.icv_find_non_identical(h, data, len(data), ctypes.byref(n), ctypes.byref(tail))
            return at, n.value
        finally:
            self.give_back(h, src, dst)


@pytest.fixture(scope="session")
def host():
    path = os.environ.get("ICV_HOST_LIBRARY")
    if not path:
        pytest.skip("ICV_HOST_LIBRARY (the path of libicvhost) is not set")
    return Host(path)


@pytest.fixture(scope="session")
def sample():
    with open(os.path.join(SOURCE_DIR, "tests", "data", "sample.txt"), "rb") as f:
        return f.read()


def first_difference(a, b):
    """Where two sequences part, with a little context, for a failure message."""
    i = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return "first difference at %d: %r vs %r" % (i, a[max(0, i - 12) : i + 12], b[max(0, i - 12) : i + 12])
