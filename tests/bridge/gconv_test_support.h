// Driving the C library's iconv(3) and our host layer side by side.
#ifndef ICV_TEST_GCONV_SUPPORT_H
#define ICV_TEST_GCONV_SUPPORT_H

#include <iconv.h>

#include <cstddef>
#include <string>

#include "../host/host_test_support.h"

using host_test::read_file;

// One iconv(3) call over the whole input with `room` bytes of output.
struct call {
    size_t ret;
    int err; // errno when ret is (size_t)-1, else 0
    std::string out;
    size_t consumed;
};

// An iconv(3) descriptor that closes itself; `ok()` is false when
// iconv_open failed (its errno is in `open_errno`).
class glibc_cd {
  public:
    glibc_cd(const char *to, const char *from);
    ~glibc_cd();
    glibc_cd(const glibc_cd &) = delete;
    glibc_cd &operator=(const glibc_cd &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    int open_errno() const { return open_errno_; }
    iconv_t get() const { return cd_; }
    // One call, then the descriptor is put back to its initial state.
    call once(const std::string &in, size_t room) const;
    // The whole input fed in pieces that end at the given cut, with at most
    // `room` bytes of output per call, the way a streaming caller does:
    // again after E2BIG, carrying a cut-short character into the next
    // piece, and on past input skipped under //IGNORE (whose EILSEQ it
    // reports at the end).  Stops at any other error, which it reports with
    // the offset.
    call stream(const std::string &in, size_t cut, size_t room) const;

  private:
    iconv_t cd_;
    int open_errno_ = 0;
};

// Our host layer (libicvhost over the MS-CP949%UCS-4LE module) on the same
// input, with a behaviour word: one call with ample room.
call host_decode(const std::string &in, int flags, const char *from = "MS-CP949");

std::string hex(const std::string &s);

#endif
