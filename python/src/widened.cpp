// A str of 1 or 4 bytes a character, encoded through the module from
// UTF-16 a slice at a time: each slice is written as UTF-16 into a small
// buffer that stays in the cache, where a copy of the whole text would cost
// the page faults of memory twice its size.  The module reads the slices as
// it would read the whole copy: a slice that ends with a high surrogate,
// which the copy may join with a low one after it, is taken up to it and
// the next slice starts there.
#include "policy.h"

#include <algorithm>

namespace icvpy {

namespace {

// Characters per slice: with pairs, at most 128 KiB of units.
constexpr Py_ssize_t slice_chars = 32 * 1024;

// The end of the slice from `begin`.
Py_ssize_t slice_end(Py_ssize_t begin, Py_ssize_t len) {
    return std::min(len, begin + slice_chars);
}

// The characters [begin, end) as native UTF-16 units at `units`; their
// number.
size_t to_utf16(int kind, const void *data, Py_ssize_t begin, Py_ssize_t end, Py_UCS2 *units) {
    Py_UCS2 *u = units;
    if (kind == PyUnicode_1BYTE_KIND) {
        const Py_UCS1 *p = static_cast<const Py_UCS1 *>(data);
        for (Py_ssize_t i = begin; i < end; ++i)
            *u++ = p[i];
        return static_cast<size_t>(u - units);
    }
    const Py_UCS4 *p = static_cast<const Py_UCS4 *>(data);
    for (Py_ssize_t i = begin; i < end; ++i) {
        const Py_UCS4 c = p[i];
        if (c < 0x10000) {
            *u++ = static_cast<Py_UCS2>(c);
        } else {
            *u++ = static_cast<Py_UCS2>(Py_UNICODE_HIGH_SURROGATE(c));
            *u++ = static_cast<Py_UCS2>(Py_UNICODE_LOW_SURROGATE(c));
        }
    }
    return static_cast<size_t>(u - units);
}

// The characters whose units make up the first `bytes` bytes from `begin`.
Py_ssize_t chars_in(int kind, const void *data, Py_ssize_t begin, size_t bytes) {
    Py_ssize_t i = begin;
    for (size_t done = 0; done < bytes; ++i)
        done += PyUnicode_READ(kind, data, i) > 0xFFFF ? 4 : 2;
    return i - begin;
}

} // namespace

bool encode_widened(Pool &pool, PyObject *text, Buffer &out, EncodePolicy &policy) {
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
    std::vector<Py_UCS2> units(2 * static_cast<size_t>(std::min(len, slice_chars)));
    // The room the conversion loop would ask for the whole copy at once.
    if (!out.reserve(4 * static_cast<size_t>(len) + 16)) return false;
    icv_handle *h = pool.take();
    if (h == nullptr) return false;
    bool ok = true;
    for (Py_ssize_t begin = 0; ok && begin < len;) {
        const Py_ssize_t end = slice_end(begin, len);
        const size_t bytes = 2 * to_utf16(kind, data, begin, end, units.data());
        const char *in = reinterpret_cast<const char *>(units.data());
        const Py_ssize_t r = drive(h, in, bytes, out, policy, end == len);
        ok = r >= 0;
        // A slice that ends inside a character goes on with it.
        const size_t taken = ok ? static_cast<size_t>(r) : 0;
        begin += taken == bytes ? end - begin : chars_in(kind, data, begin, taken);
        policy.move_base(taken);
    }
    if (ok && len == 0) ok = drive(h, nullptr, 0, out, policy, true) >= 0;
    if (!ok) reset_handle(h);
    pool.give(h);
    return ok;
}

} // namespace icvpy
