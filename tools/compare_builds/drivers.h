// The three ways to drive a conversion of one build: a module file through
// its `_icv_` entry points, the host library by codeset names, and the C
// library's iconv(3) through the bridge.  Each hands the case runner the
// same calls and adds what only it can observe.
#ifndef ICV_COMPARE_DRIVERS_H
#define ICV_COMPARE_DRIVERS_H

#include <cstddef>
#include <memory>
#include <string>

#include "observer.h"

namespace cmp {

class driver {
  public:
    virtual ~driver() = default;
    // Opens a handle with the behaviour word (or, for iconv(3), the name
    // suffix that `flags` picks); false, with errno, when it cannot.
    virtual bool open(rng &r, int flags, observer &obs) = 0;
    virtual size_t convert(char **in, size_t *inleft, char **out, size_t *outleft) = 0;
    // What the handle shows after each call beyond the call's own report:
    // the call took `used` bytes at `in` and left `left` (null `in`: a flush).
    virtual void after_call(const char *in, size_t used, size_t left, size_t result, int err,
                            observer &obs) = 0;
    virtual bool has_ctl() const { return true; }
    virtual int ctl(int request, int *arg) = 0;
    virtual bool has_string() const { return true; }
    virtual size_t string(const char *in, size_t *inlen, char *out, size_t *outlen, int flag) = 0;
    // Calls on handles that are none, once in a while.
    virtual void bad_handles(observer &) {}
    virtual void close(observer &obs) = 0;
};

// `where`: a module file; a library directory holding libicvhost.so.1 and
// iconv/; a gconv directory (already in GCONV_PATH).  Null with a message
// on stderr when it cannot be loaded.
std::unique_ptr<driver> module_driver(const std::string &file);
std::unique_ptr<driver> host_driver(const std::string &libdir, const std::string &from,
                                    const std::string &to);
std::unique_ptr<driver> iconv_driver(const std::string &gconv_dir, const std::string &from,
                                     const std::string &to);

// errno is set to this before every call, so that a call that leaves it
// alone and one that sets it are told apart.
constexpr int ERRNO_UNTOUCHED = 0x7eadbeef;

} // namespace cmp

#endif
