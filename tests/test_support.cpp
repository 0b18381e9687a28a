/*
 * Builds byte vectors and conversion states for the tests and runs conversion calls on them,
 * checking the engine's bookkeeping on the way. The single-call helpers surround each call with
 * sentinel values and throw std::logic_error when pointers, counts or the output limit do not
 * hold. The streaming driver repeats calls on one handle, carrying an unfinished tail between
 * pieces and enlarging the output when nothing fits. It ends through the same flush helper that
 * tests call directly, so conversion state lives in the handle from the first piece to the reset.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <stdexcept>

bytes to_bytes(const std::string &s) {
    return bytes(s.begin(), s.end());
}

// Low byte first, four bytes per character: 0x462 becomes 62 04 00 00.
bytes ucs4le(const std::u32string &s) {
    bytes b;
    for (char32_t c : s)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(c >> (8 * i)));
    return b;
}

bytes ucs4le(std::initializer_list<uint32_t> cps) {
    std::u32string s;
    for (uint32_t c : cps)
        s.push_back(static_cast<char32_t>(c));
    return ucs4le(s);
}

std::string hex(const bytes &b) {
    std::string s;
    // Two digits, a space and the terminating NUL fill the four bytes exactly.
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

std::optional<bytes> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

state::state(const encoding_desc &from, const encoding_desc &to, int flags) {
    // Zeroed memory, so fields not set here start as 0 or null when set-up runs.
    st_ = static_cast<iconv_state *>(std::calloc(1, sizeof(iconv_state)));
    if (st_ == nullptr) throw std::bad_alloc();
    st_->from_enc = &from;
    st_->to_enc = &to;
    if (_generic_iconv_open(st_) == 0) throw std::runtime_error("set-up failed");
    st_->flags = flags;
}

state::~state() {
    _generic_iconv_close(st_);
    std::free(st_);
}

call_result convert_once(iconv_state *st, const bytes &in, size_t room, convert_fn fn) {
    // One guard byte past the room: the call is told of `room` bytes only, so a changed last byte
    // reveals an overrun.
    bytes out(room + 1, 0xEE);
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    // A non-null pointer even for empty input: a null one means "reset".
    static char empty = 0;
    if (in.empty()) ip = &empty;
    char *op = reinterpret_cast<char *>(out.data());
    size_t il = in.size(), ol = room;
    // A marker, so an errno left by earlier code cannot pass for this call's.
    errno = 12345;
    size_t r = fn(st, &ip, &il, &op, &ol);
    int e = errno;
    size_t written = room - ol;
    if (op != reinterpret_cast<char *>(out.data()) + written)
        throw std::logic_error("output pointer and count disagree");
    if (out[room] != 0xEE) throw std::logic_error("wrote past the output room");
    out.resize(written);
    size_t consumed = in.size() - il;
    if (!in.empty() && ip != reinterpret_cast<const char *>(in.data()) + consumed)
        throw std::logic_error("input pointer and count disagree");
    return {r, e, out, consumed, il, ol};
}

call_result flush(iconv_state *st, size_t room, convert_fn fn) {
    bytes out(room + 1, 0xEE);
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = room, il = 777;
    errno = 12345;
    size_t r = fn(st, nullptr, &il, &op, &ol);
    int e = errno;
    if (il != 777) throw std::logic_error("a reset touched the input count");
    if (out[room] != 0xEE) throw std::logic_error("wrote past the output room");
    out.resize(room - ol);
    return {r, e, out, 0, il, ol};
}

// Both `chunk` and `room` must be at least 1: a zero chunk never advances `pos`, and a zero room
// stays zero when doubled.
stream_result convert_streaming(iconv_state *st, const bytes &in, size_t chunk, size_t room,
                                bool final_flush, convert_fn fn) {
    stream_result res{{}, 0, 0};
    bytes piece, outbuf;
    size_t pos = 0; // next byte of `in` not yet handed over
    size_t carried = 0;
    while (pos < in.size() || carried > 0) {
        // The piece is the carried tail of the last one plus fresh input.
        piece.erase(piece.begin(), piece.end() - static_cast<std::ptrdiff_t>(carried));
        size_t take = std::min(chunk, in.size() - pos);
        piece.insert(piece.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                     in.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
        carried = 0;
        char *ip = reinterpret_cast<char *>(piece.data());
        size_t il = piece.size(), cur = room;
        while (il > 0) {
            outbuf.assign(cur, 0);
            char *op = reinterpret_cast<char *>(outbuf.data());
            size_t ol = cur, before = il;
            size_t r = fn(st, &ip, &il, &op, &ol);
            int e = errno;
            res.out.insert(res.out.end(), outbuf.begin(),
                           outbuf.begin() + static_cast<std::ptrdiff_t>(cur - ol));
            // Only consumed bytes count, so a carried tail is not counted twice.
            res.offset += before - il;
            if (r != static_cast<size_t>(-1)) break;
            if (e == E2BIG) {
                // A room smaller than the next character's output allows no
                // progress; the host then offers more, as a real one would.
                cur = (before == il && ol == cur) ? cur * 2 : room;
                continue;
            }
            // A character cut by the piece's end waits for more input: with chunk 1, a two-byte
            // character leaves its lead in `carried`, and the next piece holds both bytes. Once
            // all input is handed over, EINVAL is final and is reported below.
            if (e == EINVAL && pos < in.size()) {
                carried = il;
                break;
            }
            // Returning here also skips the final flush.
            res.err = e;
            return res;
        }
    }
    if (final_flush) {
        size_t cur = room;
        for (;;) {
            call_result r = flush(st, cur, fn);
            res.out.insert(res.out.end(), r.out.begin(), r.out.end());
            if (r.ret != static_cast<size_t>(-1)) break;
            if (r.err != E2BIG) {
                res.err = r.err;
                return res;
            }
            cur *= 2; // a flush writes all or nothing
        }
    }
    return res;
}
