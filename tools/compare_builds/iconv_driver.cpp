// The C library's iconv(3) with the bridge of a build: no behaviour word
// and no control requests, but the name suffixes that the C library passes
// on to the bridge as flags.
#include <iconv.h>
#include <link.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers.h"

namespace cmp {
namespace {

const char *const SUFFIXES[] = {"", "//IGNORE", "//TRANSLIT", "//TRANSLIT//IGNORE"};

// Whether the bridge loaded is the file in `dir`: else the C library took
// another converter, and the comparison would prove nothing about ours.
bool bridge_loaded_from(const std::string &dir) {
    char want[PATH_MAX];
    if (!realpath((dir + "/ICV-MS-CP949.so").c_str(), want)) return false;
    auto match = [](dl_phdr_info *info, size_t, void *arg) {
        char got[PATH_MAX];
        return info->dlpi_name && realpath(info->dlpi_name, got) &&
                       std::strcmp(got, static_cast<const char *>(arg)) == 0
                   ? 1
                   : 0;
    };
    return dl_iterate_phdr(match, want) == 1;
}

class libc_iconv : public driver {
  public:
    libc_iconv(std::string dir, std::string from, std::string to)
        : dir_(std::move(dir)), from_(std::move(from)), to_(std::move(to)) {}

    bool open(rng &r, int, observer &obs) override {
        unsigned s = r.below(sizeof SUFFIXES / sizeof *SUFFIXES);
        errno = ERRNO_UNTOUCHED;
        cd_ = iconv_open((to_ + SUFFIXES[s]).c_str(), from_.c_str());
        bool ok = cd_ != reinterpret_cast<iconv_t>(-1);
        obs.event("iconv_open", {s, ok, uint64_t(ok ? 0 : errno)});
        if (ok && !checked_) {
            if (!bridge_loaded_from(dir_)) {
                std::fprintf(stderr, "stream_digest: %s to %s does not load %s/ICV-MS-CP949.so\n",
                             from_.c_str(), to_.c_str(), dir_.c_str());
                std::exit(2);
            }
            checked_ = true;
        }
        return ok;
    }
    size_t convert(char **in, size_t *inleft, char **out, size_t *outleft) override {
        return iconv(cd_, in, inleft, out, outleft);
    }
    void after_call(const char *, size_t, size_t, size_t, int, observer &) override {}
    bool has_ctl() const override { return false; }
    int ctl(int, int *) override { return -1; }
    bool has_string() const override { return false; }
    size_t string(const char *, size_t *, char *, size_t *, int) override { return 0; }
    void close(observer &obs) override {
        int rc = iconv_close(cd_);
        obs.event("iconv_close", {uint64_t(rc)});
    }

  private:
    std::string dir_, from_, to_;
    iconv_t cd_{};
    bool checked_ = false;
};

} // namespace

std::unique_ptr<driver> iconv_driver(const std::string &gconv_dir, const std::string &from,
                                     const std::string &to) {
    return std::make_unique<libc_iconv>(gconv_dir, from, to);
}

} // namespace cmp
