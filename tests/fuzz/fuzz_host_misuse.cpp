// libFuzzer target: the host library's entry points called as a careless
// or hostile caller would, in any order: null and empty arguments, counts
// without buffers and buffers without counts, room at a null address, odd
// codeset names, unknown control requests, lengths past what is given.
// Every call must either succeed or fail with errno set and a message; no
// pointer may come back outside its buffer, no count may grow, and nothing
// may be read or written outside what was passed (the sanitizers watch).
#include "icv_host.h"
#include "icv_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef ICV_FUZZ_MODULE_DIR
#error "ICV_FUZZ_MODULE_DIR must name the built modules"
#endif

namespace {

// The fuzz input read as a stream of choices; past its end, zeros.
class Choices {
  public:
    // Keeps the pointer without copying, so the fuzzer's buffer must outlive this object.
    Choices(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool more() const { return at_ < n_; }
    unsigned byte() { return at_ < n_ ? p_[at_++] : 0; }
    // Gives 0 to max inclusive from two input bytes. Two bytes of 0x01 make 257, and with max 64
    // that is 257 % 65 = 62. A max of 0 consumes no input.
    size_t upto(size_t max) { return max == 0 ? 0 : (byte() | byte() << 8) % (max + 1); }
    std::string bytes(size_t max) {
        std::string s;
        // The drawn length is only a ceiling: the string ends early when the input runs out.
        for (size_t n = upto(max); n > 0 && more(); --n)
            s += static_cast<char>(byte());
        return s;
    }

  private:
    const uint8_t *p_;
    size_t n_, at_ = 0;
};

// The abort is what libFuzzer records as a finding, keeping the input that led to it.
[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "host library misuse: %s (errno %d, message '%s')\n", what, errno,
                 icv_last_error());
    std::abort();
}

// A failure must say why.
void check_failed(bool failed, const char *what) {
    // Callers clear errno before the call under test; a value left from an earlier call would
    // otherwise pass for a reason.
    if (!failed) return;
    if (errno == 0) fault(what);
    if (icv_last_error()[0] == '\0') fault(what);
}

const char *const names[] = {"MS-CP949", "cp949", "UTF-8", "utf8", "UCS-4LE", "UTF-16BE", "UCS-4BE",
                             "UHC",      "",      ".x",    "a/b",  "a%b",     "NOPE"};

// With 13 names, k = 27 picks index 1, "cp949". Values from 200 up make a name from raw input,
// which c_str() users see only up to its first zero byte. Exhausted input gives k = 0, the first
// name.
std::string a_name(Choices &c) {
    unsigned k = c.byte();
    if (k < 200) return names[k % std::size(names)];
    return c.bytes(300); // anything at all, up to too long
}

// Returns 0 for three calls and 7 from the fourth on, so a listing also meets a callback that
// answers non-zero part way through. count_alias does the same from its third call.
extern "C" int count_module(const char *, const char *, const char *, void *arg) {
    return ++*static_cast<int *>(arg) > 3 ? 7 : 0;
}
extern "C" int count_alias(const char *, const char *, void *arg) {
    return ++*static_cast<int *>(arg) > 2 ? 5 : 0;
}

// Each low bit of shape spoils one argument independently: 1 a null input pointer (for empty input
// only), 2 a null output buffer that still claims up to 16 bytes of room, and 4, 8, 16 and 32 a
// null in place of the address of a pointer or count.
void convert(Choices &c, icv_handle *h) {
    std::string in = c.bytes(64);
    std::vector<char> out(c.upto(48));
    const unsigned shape = c.byte();
    char *ip = in.empty() && (shape & 1) ? nullptr : in.data();
    char *op = (shape & 2) ? nullptr : out.data();
    size_t il = in.size(), ol = (shape & 2) ? c.upto(16) : out.size();
    char **ipp = (shape & 4) ? nullptr : &ip;
    char **opp = (shape & 8) ? nullptr : &op;
    size_t *ilp = (shape & 16) ? nullptr : &il;
    size_t *olp = (shape & 32) ? nullptr : &ol;
    // The starting values are kept because the call moves the pointers and counts in place.
    char *const ip0 = ip, *const op0 = op;
    const size_t il0 = il, ol0 = ol;
    errno = 0;
    size_t r = icv_convert(h, ipp, ilp, opp, olp);
    check_failed(r == static_cast<size_t>(-1), "icv_convert failed without a reason");
    // Pointer and count must move together: if 10 bytes were given and ip advanced by 4, il must
    // be 6. This can be judged only when both were passed and the buffer was not null.
    if (ipp && ip0 && ilp && (ip < ip0 || ip > ip0 + il0 || il != il0 - (ip - ip0)))
        fault("icv_convert moved the input outside its buffer");
    if (opp && op0 && olp && (op < op0 || op > op0 + ol0 || ol != ol0 - (op - op0)))
        fault("icv_convert moved the output outside its buffer");
    if (opp && op0 == nullptr && op != nullptr) fault("icv_convert made up an output buffer");
}

// Counts may disagree with the buffers, but a count beyond the real size is passed only with a
// null pointer. Beside a real buffer it is cut to size, since an overrun there would be the
// harness's own fault.
void convert_string(Choices &c, icv_handle *h) {
    std::string in = c.bytes(64);
    std::vector<char> out(c.upto(48));
    const unsigned shape = c.byte();
    size_t il = (shape & 1) ? c.upto(8) : in.size(), ol = (shape & 2) ? c.upto(8) : out.size();
    if (il > in.size() && !(shape & 4)) il = in.size();
    const char *ip = (shape & 4) ? nullptr : in.data();
    char *op = (shape & 8) ? nullptr : out.data();
    if (op != nullptr && ol > out.size()) ol = out.size();
    const size_t il0 = il, ol0 = ol;
    errno = 0;
    size_t r = icv_convert_string(h, ip, (shape & 16) ? nullptr : &il, op,
                                  (shape & 32) ? nullptr : &ol, static_cast<int>(c.byte()));
    check_failed(r == static_cast<size_t>(-1), "icv_convert_string failed without a reason");
    // Where null was passed for a count, the local copy stays unchanged and passes this test.
    if (il > il0 || ol > ol0) fault("icv_convert_string made a count grow");
}

// The handle may be null here, as the slot may be empty, so these queries are also tried without
// one.
void ask(Choices &c, icv_handle *h) {
    std::string in = c.bytes(16);
    switch (c.byte() % 6) {
    case 0: {
        errno = 0;
        size_t r = icv_illegal_length(h, (c.byte() & 1) ? nullptr : in.data(), in.size());
        check_failed(r == static_cast<size_t>(-1), "icv_illegal_length failed without a reason");
        if (r != static_cast<size_t>(-1) && r > in.size()) fault("a sequence longer than given");
        break;
    }
    case 1: {
        size_t clen = 0, tail = 0;
        errno = 0;
        size_t r = icv_find_non_identical(h, in.data(), in.size(), (c.byte() & 1) ? nullptr : &clen,
                                          &tail);
        check_failed(r == static_cast<size_t>(-1), "icv_find_non_identical failed silently");
        // Success must name a character that lies wholly inside the input: for 5 bytes and r = 3,
        // clen may be at most 2. Empty input therefore has to give -1. If clen was not passed it
        // stays 0 and only r is tested.
        if (r != static_cast<size_t>(-1) && (r >= in.size() || clen > in.size() - r))
            fault("a character outside the input");
        break;
    }
    case 2: {
        int value = static_cast<int>(c.byte()) << 8 | static_cast<int>(c.byte());
        errno = 0;
        int r = icv_ctl(h, static_cast<int>(c.byte() % 10), (c.byte() & 1) ? nullptr : &value);
        check_failed(r == -1, "icv_ctl failed without a reason");
        break;
    }
    case 3: {
        errno = 0;
        size_t r = icv_non_identical_count(h);
        check_failed(r == static_cast<size_t>(-1), "icv_non_identical_count failed silently");
        break;
    }
    case 4: {
        const char *from = nullptr, *to = nullptr;
        errno = 0;
        int r = icv_codesets(h, (c.byte() & 1) ? nullptr : &from, &to);
        check_failed(r == -1, "icv_codesets failed without a reason");
        // When the address of from was withheld, from is still null, so with a live handle such a
        // call has to fail rather than return 0.
        if (r == 0 && h != nullptr && (from == nullptr || to == nullptr)) fault("no names");
        break;
    }
    default: convert_string(c, h); break;
    }
}

// The name is drawn before the choice of call, so it uses up input even where the call takes no
// name.
void misuse_without_handle(Choices &c) {
    const std::string name = a_name(c);
    int n = 0;
    errno = 0;
    switch (c.byte() % 4) {
    case 0: check_failed(icv_check_name(name.c_str()) != 0, "icv_check_name"); break;
    case 1: {
        const char *dir = (c.byte() & 1) ? "" : ICV_FUZZ_MODULE_DIR;
        int r = icv_list(dir, (c.byte() & 1) ? nullptr : count_module, &n);
        // Only -1 counts as failure; other results, such as a callback's own number, are accepted.
        check_failed(r == -1, "icv_list failed without a reason");
        break;
    }
    case 2: {
        int r = icv_list_aliases(ICV_FUZZ_MODULE_DIR, (c.byte() & 1) ? nullptr : count_alias, &n);
        check_failed(r == -1, "icv_list_aliases failed without a reason");
        break;
    }
    default: {
        errno = 0;
        check_failed(icv_close(nullptr) == -1, "icv_close(NULL)");
        if (icv_strerror(static_cast<int>(c.byte())) == nullptr) fault("no text for an errno");
        break;
    }
    }
}

// Every module stays loaded: the fuzzer keeps reading the coverage counters
// of an instrumented module, which must not be unmapped under it.
// Every module of the build's list, whichever the names given may reach.
#define X(from, to, id) {from, to},
// Each entry keeps the source name at index 0 and the target at 1; the id is dropped.
constexpr const char *pairs[][2] = {ICV_PAIRS(X)};
#undef X
icv_handle *keepers[std::size(pairs)];

void keep_modules_loaded() {
    // Stops at the first filled slot, so after the first input the loop ends at once on
    // keepers[0].
    for (size_t i = 0; i < std::size(pairs) && keepers[i] == nullptr; ++i) {
        // The target name comes before the source in this call, hence index 1 first.
        keepers[i] = icv_open_in(ICV_FUZZ_MODULE_DIR, pairs[i][1], pairs[i][0], 0);
        if (keepers[i] == nullptr) std::abort();
    }
}

} // namespace

// Plays the input as at most 32 steps over three handle slots, so calls on several open handles
// can interleave. A slot is null until opened and after a close or failed open, and the steps use
// it as it stands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    keep_modules_loaded();
    Choices c(data, size);
    icv_handle *handles[3] = {nullptr, nullptr, nullptr};
    for (int step = 0; step < 32 && c.more(); ++step) {
        icv_handle *&h = handles[c.byte() % 3];
        switch (c.byte() % 5) {
        case 0: {
            // The old handle is closed before its slot is overwritten, or it would leak. A failed
            // open then leaves the slot null.
            if (h != nullptr) icv_close(h);
            const std::string to = a_name(c), from = a_name(c);
            errno = 0;
            // The shift puts the fuzzed byte in bits 8 to 15 of the flags, leaving the low eight
            // bits zero.
            h = (c.byte() & 1) ? icv_open(to.c_str(), from.c_str(), static_cast<int>(c.byte()) << 8)
                               : icv_open_in(ICV_FUZZ_MODULE_DIR, to.c_str(), from.c_str(),
                                             static_cast<int>(c.byte()) << 8);
            check_failed(h == nullptr, "icv_open failed without a reason");
            break;
        }
        case 1: convert(c, h); break;
        case 2: ask(c, h); break;
        case 3: misuse_without_handle(c); break;
        default:
            if (h != nullptr && icv_close(h) != 0) fault("icv_close of a handle failed");
            h = nullptr;
            break;
        }
    }
    // Handles still open are closed so that nothing carries over to the next input; the keepers
    // stay open.
    for (icv_handle *h : handles)
        if (h != nullptr) icv_close(h);
    return 0;
}
