// Shared fixtures for the engine and module tests: byte helpers, a state for
// any pair of descriptors, single calls that check the call contract, and
// the one driver that feeds a handle the way a streaming host does.
#ifndef ICV_TEST_SUPPORT_H
#define ICV_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bulk/simd_level.h"
#include "icv_module.h"
#include "support/fail.h"

using bytes = std::vector<unsigned char>;

// The engine's general entry and the module's own one share this signature,
// so every helper takes either.
using convert_fn = size_t (*)(iconv_state *, char **, size_t *, char **, size_t *);

bytes to_bytes(const std::string &s);
bytes operator+(bytes a, const bytes &b);
// UCS-4LE encoding of the given code points.
bytes ucs4le(const std::u32string &s);
bytes ucs4le(std::initializer_list<uint32_t> cps);
void put_ucs4le(bytes &out, uint32_t cp);
std::string hex(const bytes &b);
// A case's description as a test name: letters and digits, '_' for the rest.
std::string readable_name(const std::string &description);
std::optional<bytes> read_file(const std::string &path);
// tests/data/sample.txt, CP949 text; a test failure when it is missing
// (support/test_data.cpp, in the test programs only).
bytes sample_text();

// Every SIMD level the bulk runs can use on this machine, scalar first, and
// a scope that makes them use one (the level in use before comes back at its
// end).
std::vector<simd_level> simd_levels();
const char *name_of(simd_level level);
class forced_simd_level {
  public:
    explicit forced_simd_level(simd_level level);
    ~forced_simd_level();
    forced_simd_level(const forced_simd_level &) = delete;
    forced_simd_level &operator=(const forced_simd_level &) = delete;

  private:
    simd_level previous_;
};

// A state pairing any two descriptors, set up and released as the module
// does for its own pair.
class state {
  public:
    state(const encoding_desc &from, const encoding_desc &to, int flags = 0);
    ~state();
    state(const state &) = delete;
    state &operator=(const state &) = delete;
    iconv_state *get() const { return st_; }
    iconv_state *operator->() const { return st_; }

  private:
    iconv_state *st_;
};

// Result of one conversion call over a whole buffer.
struct call_result {
    size_t ret;
    int err;         // errno after the call
    bytes out;       // bytes written
    size_t consumed; // input bytes consumed
    size_t in_left;  // input count after the call
    size_t out_left; // output room after the call
};

// One call with `room` bytes of output; throws std::logic_error when the
// call breaks its contract (pointers and counts disagree, bytes past the
// room).  A flush is the call with a null input pointer.
call_result convert_once(iconv_state *st, const bytes &in, size_t room,
                         convert_fn fn = _generic_iconv);
// The same into `into`, whose buffer is reused: for many calls in a row.
void convert_once(call_result &into, iconv_state *st, const bytes &in, size_t room,
                  convert_fn fn = _generic_iconv);
// The same with the output starting `align` bytes (below 32) past a 32-byte
// boundary, as the caller's buffer may.
call_result convert_once_aligned(iconv_state *st, const bytes &in, size_t room, size_t align,
                                 convert_fn fn = _generic_iconv);
// Whether that call gives exactly `want`'s result, errno, bytes and input
// consumed, its bytes compared where it wrote them: a call of many
// megabytes costs less than copying its output.
bool convert_once_aligned_gives(iconv_state *st, const bytes &in, size_t room, size_t align,
                                convert_fn fn, const call_result &want);
call_result flush(iconv_state *st, size_t room, convert_fn fn = _generic_iconv);

// One call of a streaming run as the driver saw it.
struct call_rec {
    bool flush;
    size_t ret;
    int err;
    size_t consumed;
    bytes out;
};
std::string show(const call_rec &c);

// The same in a run's trace, where its bytes are the run's `out` from
// `out_at` (one buffer for every call's bytes).
struct call_step {
    bool flush;
    size_t ret;
    int err;
    size_t consumed;
    size_t out_at, out_len;
};

struct run_result {
    bytes out;
    int err = 0;         // errno of the call that ended the run, 0 when none
    size_t consumed = 0; // input bytes consumed in all
    size_t non_id = 0;   // sum of the successful calls' results
    std::string fault;   // a broken call contract, empty when none
    size_t calls = 0;
    std::vector<call_step> trace; // every call, when the options keep it
    // Call `i` of the trace with its bytes.
    call_rec call(size_t i) const;
};

struct drive_options {
    bool final_flush = true;  // end with a reset call, doubling its room as needed
    bool empty_calls = false; // precede some pieces with a call of no input bytes
    bool keep_trace = true;   // record every call in `trace`
};

// Feeds `in` in pieces ending at `cuts` (ascending, inside the input), with
// output rooms drawn from `rooms` per call (seeded by `seed`).  After E2BIG
// it calls again (with twice the room when the last call made no progress),
// an EINVAL tail is carried into the next piece, any other error ends the
// run.  Every call's contract is checked; the first breach ends the run with
// `fault` set.
run_result drive(iconv_state *cd, const bytes &in, const std::vector<size_t> &cuts,
                 const std::vector<size_t> &rooms, uint32_t seed, convert_fn fn,
                 drive_options opt = {});
// One call with ample room, then a flush.
run_result drive_once(iconv_state *cd, const bytes &in, convert_fn fn);

// `drive` in pieces of at most `chunk` bytes with `room` bytes of output per
// call; throws std::logic_error on a broken call contract.
struct stream_result {
    bytes out;
    int err;       // errno of an error that ended it, 0 when none
    size_t offset; // input bytes consumed
};
stream_result convert_streaming(iconv_state *st, const bytes &in, size_t chunk, size_t room,
                                bool final_flush, convert_fn fn = _generic_iconv);

#endif
