#include "../test_support.h"

#include "tools/corpus/file_contents.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// The tests allocate and free buffers of many megabytes call after call;
// kept in the heap, their pages are not mapped and faulted in afresh for
// each (a sanitizer's allocator ignores this and checks every block).
[[maybe_unused]] const bool heap_kept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

} // namespace

bytes to_bytes(const std::string &s) {
    return bytes(s.begin(), s.end());
}

bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void put_ucs4le(bytes &out, uint32_t cp) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(cp >> (8 * i)));
}

bytes ucs4le(const std::u32string &s) {
    bytes b;
    for (char32_t c : s)
        put_ucs4le(b, c);
    return b;
}

bytes ucs4le(std::initializer_list<uint32_t> cps) {
    bytes b;
    for (uint32_t c : cps)
        put_ucs4le(b, c);
    return b;
}

std::string hex(const bytes &b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(3 * b.size());
    for (unsigned char c : b) {
        if (!s.empty()) s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string readable_name(const std::string &description) {
    std::string n;
    for (unsigned char c : description)
        n += std::isalnum(c) ? static_cast<char>(c) : '_';
    return n;
}

std::optional<bytes> read_file(const std::string &path) {
    const std::optional<std::string> data = file_contents(path);
    if (!data) return std::nullopt;
    return to_bytes(*data);
}

std::vector<simd_level> simd_levels() {
    std::vector<simd_level> levels;
    for (simd_level l : {simd_level::scalar, simd_level::sse2, simd_level::avx2})
        if (l <= simd_best_level()) levels.push_back(l);
    return levels;
}

const char *name_of(simd_level level) {
    switch (level) {
    case simd_level::scalar: return "scalar";
    case simd_level::sse2: return "SSE2";
    case simd_level::avx2: return "AVX2";
    }
    return "?";
}

forced_simd_level::forced_simd_level(simd_level level) : previous_(simd_use_level(level)) {
    if (simd_level_in_use() != level) throw std::logic_error("SIMD level not available");
}

forced_simd_level::~forced_simd_level() {
    simd_use_level(previous_);
}

state::state(const encoding_desc &from, const encoding_desc &to, int flags) {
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

namespace {

constexpr unsigned char kGuard = 0xEE;
constexpr size_t kGuardBytes = 8;
// The input count handed to a reset call, which must leave it alone.
constexpr size_t kResetCount = 777;
// A non-null pointer for empty input: a null one means "reset".
const unsigned char kNoInput = 0;

// Small rooms on the stack: most calls have one, and a heap block per call
// costs more than the call; larger ones in a buffer kept from call to call.
// Under AddressSanitizer every room is a block of its own size, whose end
// it guards.
#if defined(__SANITIZE_ADDRESS__)
#define ICV_TEST_EXACT_ROOMS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICV_TEST_EXACT_ROOMS 1
#endif
#endif
#ifndef ICV_TEST_EXACT_ROOMS
constexpr size_t kLocalBuffer = 1024;
#endif

// Where the output may start: anywhere, or this many bytes past a boundary.
constexpr size_t kAnyAlign = SIZE_MAX;
constexpr size_t kAlignBoundary = 32;

// One call over `len` bytes at `data` (a null `data`: the reset call) with
// `room` bytes of output, which starts `align` bytes past a 32-byte boundary
// unless that is kAnyAlign, recorded in `c` (whose buffer is reused: most
// runs make many calls).  Sets `fault` when pointers and counts disagree,
// bytes land past the room, or errno and the error field disagree.
// `take` is handed the bytes the call wrote, where it wrote them, instead.
template <class Take>
void raw_call(iconv_state *cd, const unsigned char *data, size_t len, size_t room, convert_fn fn,
              std::string &fault, call_rec &c, size_t align, Take &&take) {
    const bool reset = data == nullptr;
    if (len == 0 && !reset) data = &kNoInput;
    const size_t slack = align == kAnyAlign ? 0 : kAlignBoundary;
    const size_t need = slack + room + kGuardBytes;
#ifdef ICV_TEST_EXACT_ROOMS
    bytes heap(need);
    unsigned char *const buf = heap.data();
#else
    unsigned char local[kLocalBuffer];
    thread_local bytes heap;
    if (need > kLocalBuffer && heap.size() < need) heap.resize(need);
    unsigned char *const buf = need <= kLocalBuffer ? local : heap.data();
#endif
    const size_t skip =
        align == kAnyAlign
            ? 0
            : (align + kAlignBoundary - reinterpret_cast<uintptr_t>(buf) % kAlignBoundary) %
                  kAlignBoundary;
    unsigned char *const out = buf + skip;
    // The room too, not only the bytes past it: a byte the call says it
    // wrote and did not then shows, and not what an earlier call left in the
    // same buffer.
    std::memset(out, kGuard, room + kGuardBytes);
    char *ip = reset ? nullptr : reinterpret_cast<char *>(const_cast<unsigned char *>(data));
    char *op = reinterpret_cast<char *>(out);
    size_t il = reset ? kResetCount : len, ol = room;
    errno = 12345;
    const size_t r = fn(cd, reset ? nullptr : &ip, &il, &op, &ol);
    const int e = errno;
    if (reset ? il != kResetCount
              : (il > len || ip != reinterpret_cast<const char *>(data) + (len - il)))
        fault = reset ? "a reset touched the input count" : "input pointer and count disagree";
    else if (ol > room || op != reinterpret_cast<char *>(out) + (room - ol))
        fault = "output pointer and count disagree";
    else if (std::any_of(out + room, out + room + kGuardBytes,
                         [](unsigned char b) { return b != kGuard; }))
        fault = "wrote past the output room";
    else if (!reset && r == FAIL && cd->error != e)
        fault = "error field and errno differ";
    else if (!reset && r != FAIL && e != 0)
        fault = "errno not 0 after a successful call";
    c.flush = reset;
    c.ret = r;
    c.err = e;
    c.consumed = reset ? 0 : len - std::min(il, len);
    take(out, room - std::min(ol, room));
}

void raw_call(iconv_state *cd, const unsigned char *data, size_t len, size_t room, convert_fn fn,
              std::string &fault, call_rec &c, size_t align = kAnyAlign) {
    raw_call(cd, data, len, room, fn, fault, c, align,
             [&c](const unsigned char *out, size_t n) { c.out.assign(out, out + n); });
}

void checked_call(call_result &into, iconv_state *st, const unsigned char *data, size_t len,
                  size_t room, convert_fn fn, size_t align = kAnyAlign) {
    std::string fault;
    call_rec c{false, 0, 0, 0, std::move(into.out)};
    raw_call(st, data, len, room, fn, fault, c, align);
    if (!fault.empty()) throw std::logic_error(fault);
    const size_t written = c.out.size();
    into = {
        c.ret,         c.err, std::move(c.out), c.consumed, data ? len - c.consumed : kResetCount,
        room - written};
}

call_result checked_call(iconv_state *st, const unsigned char *data, size_t len, size_t room,
                         convert_fn fn, size_t align = kAnyAlign) {
    call_result r{};
    checked_call(r, st, data, len, room, fn, align);
    return r;
}

} // namespace

call_result convert_once(iconv_state *st, const bytes &in, size_t room, convert_fn fn) {
    return checked_call(st, in.empty() ? &kNoInput : in.data(), in.size(), room, fn);
}

void convert_once(call_result &into, iconv_state *st, const bytes &in, size_t room, convert_fn fn) {
    checked_call(into, st, in.empty() ? &kNoInput : in.data(), in.size(), room, fn);
}

call_result convert_once_aligned(iconv_state *st, const bytes &in, size_t room, size_t align,
                                 convert_fn fn) {
    return checked_call(st, in.empty() ? &kNoInput : in.data(), in.size(), room, fn, align);
}

bool convert_once_aligned_gives(iconv_state *st, const bytes &in, size_t room, size_t align,
                                convert_fn fn, const call_result &want) {
    std::string fault;
    call_rec c{};
    bool same_bytes = false;
    raw_call(st, in.empty() ? &kNoInput : in.data(), in.size(), room, fn, fault, c, align,
             [&](const unsigned char *out, size_t n) {
                 same_bytes = n == want.out.size() && std::equal(out, out + n, want.out.begin());
             });
    if (!fault.empty()) throw std::logic_error(fault);
    return same_bytes && c.ret == want.ret && c.err == want.err && c.consumed == want.consumed;
}

call_result flush(iconv_state *st, size_t room, convert_fn fn) {
    return checked_call(st, nullptr, 0, room, fn);
}

std::string show(const call_rec &c) {
    std::ostringstream s;
    s << (c.flush ? "flush" : "call") << " ret " << static_cast<long long>(c.ret) << " errno "
      << c.err << " consumed " << c.consumed << " out [" << hex(c.out) << "]";
    return s.str();
}

call_rec run_result::call(size_t i) const {
    const call_step &c = trace.at(i);
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(c.out_at);
    return {c.flush, c.ret, c.err, c.consumed,
            bytes(from, from + static_cast<std::ptrdiff_t>(c.out_len))};
}

namespace {

// One piece of a run: calls until the piece is consumed, an error ends the
// run, or (not the last piece) a character is cut short by the piece's end.
// Returns the bytes of the piece consumed.
template <class NextRoom, class Record>
size_t drive_piece(iconv_state *cd, const bytes &piece, bool last, convert_fn fn,
                   NextRoom &next_room, Record &record, run_result &res) {
    size_t off = 0, room = next_room();
    call_rec c;
    while (off < piece.size()) {
        raw_call(cd, piece.data() + off, piece.size() - off, room, fn, res.fault, c);
        record(c);
        off += c.consumed;
        // Each character fits after a few doublings of the room.
        if (res.calls > 16 * (res.consumed + piece.size()) + 1000) res.fault = "too many calls";
        if (!res.fault.empty()) return off;
        if (c.ret != FAIL) {
            if (off != piece.size()) res.fault = "success with input left";
            return off;
        }
        if (c.err == E2BIG) {
            // A room smaller than the next character's output allows no
            // progress; the host then offers more, as a real one would.
            room = c.consumed == 0 && c.out.empty() ? room * 2 : next_room();
            if (room > 4096) res.fault = "E2BIG without progress however large the room";
            if (!res.fault.empty()) return off;
            continue;
        }
        if (c.err != EINVAL || last) res.err = c.err;
        return off;
    }
    return off;
}

// The final reset; a flush writes all or nothing, so it is offered more room
// until it fits.
template <class Record>
void drive_flush(iconv_state *cd, convert_fn fn, size_t room, Record &record, run_result &res) {
    call_rec c;
    for (;; room *= 2) {
        raw_call(cd, nullptr, 0, room, fn, res.fault, c);
        if (c.ret == FAIL && c.err != E2BIG) res.fault = "flush failed other than with E2BIG";
        if (c.ret == FAIL && !c.out.empty()) res.fault = "failed flush wrote something";
        if (c.ret != FAIL) c.err = 0;
        record(c);
        if (!res.fault.empty() || c.ret != FAIL) return;
        if (room > 4096) {
            res.fault = "flush never fits";
            return;
        }
    }
}

} // namespace

run_result drive(iconv_state *cd, const bytes &in, const std::vector<size_t> &cuts,
                 const std::vector<size_t> &rooms, uint32_t seed, convert_fn fn,
                 drive_options opt) {
    // A generator as small as its job (a room and a coin per call): a
    // Mersenne twister's set-up costs more than most runs' calls.
    uint64_t rng = seed;
    const auto draw = [&rng] {
        // SplitMix64's step and mix.
        uint64_t z = rng += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    };
    const bool one_room = rooms.size() == 1 && !opt.empty_calls;
    const auto next_room = [&] { return one_room ? rooms[0] : rooms[draw() % rooms.size()]; };
    run_result res;
    const auto record = [&](const call_rec &c) {
        ++res.calls;
        if (opt.keep_trace)
            res.trace.push_back({c.flush, c.ret, c.err, c.consumed, res.out.size(), c.out.size()});
        res.out.insert(res.out.end(), c.out.begin(), c.out.end());
        res.consumed += c.consumed;
        if (c.ret != FAIL) res.non_id += c.ret;
    };
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    bytes piece;
    size_t from = 0;
    for (size_t end : ends) {
        if (end <= from) continue;
        piece.insert(piece.end(), in.begin() + static_cast<std::ptrdiff_t>(from),
                     in.begin() + static_cast<std::ptrdiff_t>(end));
        from = end;
        if (opt.empty_calls && draw() % 4 == 0) {
            call_rec c;
            raw_call(cd, piece.data(), 0, next_room(), fn, res.fault, c);
            record(c);
            if (c.ret != 0 || c.err != 0 || !c.out.empty()) res.fault = "empty call did something";
            if (!res.fault.empty()) return res;
        }
        const size_t off = drive_piece(cd, piece, end == in.size(), fn, next_room, record, res);
        if (!res.fault.empty() || res.err != 0) return res;
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(off));
    }
    if (opt.final_flush) drive_flush(cd, fn, next_room(), record, res);
    return res;
}

run_result drive_once(iconv_state *cd, const bytes &in, convert_fn fn) {
    return drive(cd, in, {}, {24 * in.size() + 64}, 1, fn);
}

stream_result convert_streaming(iconv_state *st, const bytes &in, size_t chunk, size_t room,
                                bool final_flush, convert_fn fn) {
    std::vector<size_t> cuts;
    for (size_t at = chunk; at < in.size(); at += chunk)
        cuts.push_back(at);
    drive_options opt;
    opt.final_flush = final_flush;
    opt.keep_trace = false;
    const run_result r = drive(st, in, cuts, {room}, 1, fn, opt);
    if (!r.fault.empty()) throw std::logic_error(r.fault);
    return {r.out, r.err, r.consumed};
}
