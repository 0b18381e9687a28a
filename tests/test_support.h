// Shared fixtures for the engine and module tests.
#ifndef ICV_TEST_SUPPORT_H
#define ICV_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icv_module.h"

using bytes = std::vector<unsigned char>;

bytes to_bytes(const std::string &s);
// UCS-4LE encoding of the given code points.
bytes ucs4le(const std::u32string &s);
bytes ucs4le(std::initializer_list<uint32_t> cps);
std::string hex(const bytes &b);
std::optional<bytes> read_file(const std::string &path);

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

using convert_fn = size_t (*)(iconv_state *, char **, size_t *, char **, size_t *);

// One call with `room` bytes of output.
call_result convert_once(iconv_state *st, const bytes &in, size_t room,
                         convert_fn fn = _generic_iconv);
// A flush (null input) with `room` bytes of output.
call_result flush(iconv_state *st, size_t room, convert_fn fn = _generic_iconv);

// Feeds `in` in pieces of at most `chunk` bytes with at most `room` bytes of
// output per call, calling again after E2BIG and carrying the unconsumed
// bytes of an EINVAL into the next piece, the way a streaming host does.
// Stops at the first other error.  Returns the output, and the errno and
// offset of an error that ended it (0 when none).
struct stream_result {
    bytes out;
    int err;
    size_t offset;
};
stream_result convert_streaming(iconv_state *st, const bytes &in, size_t chunk, size_t room,
                                bool final_flush, convert_fn fn = _generic_iconv);

#endif
