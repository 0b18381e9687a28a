// The host library of a build, loaded from its file, opening modules by
// codeset name; besides each call's report it answers how many characters
// were not identical, where the first one is, and how long an illegal
// sequence is.
#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drivers.h"
#include "include/icv_host.h"

namespace cmp {
namespace {

// Resolves the host library's entry points into a table of function pointers and drives one
// conversion handle through them. The factory fills the table and copies it into the driver, whose
// open obtains the handle that the later calls pass back until close. Queries made beside a
// conversion go to the observer as events of their own, each with the errno it left. Nothing here
// unloads the library, so the pointers stay valid after the factory returns.
struct host_api {
    icv_handle *(*open)(const char *, const char *, int);
    size_t (*conv)(icv_handle *, char **, size_t *, char **, size_t *);
    int (*ctl)(icv_handle *, int, void *);
    size_t (*str)(icv_handle *, const char *, size_t *, char *, size_t *, int);
    size_t (*illegal_length)(icv_handle *, const char *, size_t);
    size_t (*non_id_count)(icv_handle *);
    size_t (*find_non_id)(icv_handle *, const char *, size_t, size_t *, size_t *);
    int (*codesets)(const icv_handle *, const char **, const char **);
    int (*close)(icv_handle *);
};

// F is deduced from the table member, so the cast takes whatever signature the struct declares;
// the compiler cannot check that against the library.
template <class F> bool find(void *lib, const char *name, F *f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
    if (!*f) std::fprintf(stderr, "stream_digest: no %s in the host library\n", name);
    return *f != nullptr;
}

// The name as a user might type it: in any case.
std::string spelled(rng &r, const std::string &name) {
    std::string s = name;
    // One draw settles the whole name: 0 keeps the spelling, 1 lowers it, 2 raises it, so "UHC"
    // may go out as "uhc".
    int how = static_cast<int>(r.below(3));
    for (char &c : s)
        if (how) c = static_cast<char>(how == 1 ? std::tolower(c) : std::toupper(c));
    return s;
}

class host : public driver {
  public:
    host(const host_api &a, std::string from, std::string to)
        : a_(a), from_(std::move(from)), to_(std::move(to)) {}

    bool open(rng &r, int flags, observer &obs) override {
        errno = ERRNO_UNTOUCHED;
        // The target name comes first, as in iconv_open, though the constructor takes the source
        // first.
        h_ = a_.open(spelled(r, to_).c_str(), spelled(r, from_).c_str(), flags);
        obs.event("open", {h_ == nullptr, uint64_t(errno)});
        if (h_) {
            const char *f = nullptr, *t = nullptr;
            int rc = a_.codesets(h_, &f, &t);
            // When codesets fails, the length is 0 and strlen is never reached, since the pointers
            // may still be null.
            obs.data("from", reinterpret_cast<const unsigned char *>(f), rc ? 0 : strlen(f));
            obs.data("to", reinterpret_cast<const unsigned char *>(t), rc ? 0 : strlen(t));
        }
        return h_ != nullptr;
    }
    size_t convert(char **in, size_t *inleft, char **out, size_t *outleft) override {
        return a_.conv(h_, in, inleft, out, outleft);
    }
    void after_call(const char *in, size_t used, size_t left, size_t result, int err,
                    observer &obs) override {
        errno = ERRNO_UNTOUCHED;
        size_t n = a_.non_id_count(h_);
        obs.event("non_id_count", {n, uint64_t(errno)});
        // A flush has no input to search, and a result of 0 or -1 gives no count of non-identical
        // characters to locate.
        if (in && result != 0 && result != size_t(-1)) {
            size_t char_len = 0, tail = 0;
            errno = ERRNO_UNTOUCHED;
            size_t at = a_.find_non_id(h_, in, used, &char_len, &tail);
            obs.event("find_non_id", {at, uint64_t(errno), char_len, tail});
        }
        // The case runner presets errno before converting, so EILSEQ here comes from this call;
        // the bytes in question start right after the used ones.
        if (in && err == EILSEQ) {
            errno = ERRNO_UNTOUCHED;
            size_t l = a_.illegal_length(h_, in + used, left);
            obs.event("illegal_length", {l, uint64_t(errno)});
        }
    }
    int ctl(int request, int *arg) override { return a_.ctl(h_, request, arg); }
    size_t string(const char *in, size_t *inlen, char *out, size_t *outlen, int flag) override {
        return a_.str(h_, in, inlen, out, outlen, flag);
    }
    void close(observer &obs) override {
        errno = ERRNO_UNTOUCHED;
        int rc = a_.close(h_);
        obs.event("close", {uint64_t(rc), uint64_t(errno)});
    }

  private:
    host_api a_;
    std::string from_, to_;
    icv_handle *h_ = nullptr;
};

} // namespace

std::unique_ptr<driver> host_driver(const std::string &libdir, const std::string &from,
                                    const std::string &to) {
    std::string file = libdir + "/libicvhost.so.1";
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a case;
    // RTLD_LOCAL keeps these symbols from serving libraries loaded later.
    void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "stream_digest: %s\n", dlerror());
        return nullptr;
    }
    host_api a{};
    // The chain stops at the first missing name, so only that one is printed.
    if (!find(lib, "icv_open", &a.open) || !find(lib, "icv_convert", &a.conv) ||
        !find(lib, "icv_ctl", &a.ctl) || !find(lib, "icv_convert_string", &a.str) ||
        !find(lib, "icv_illegal_length", &a.illegal_length) ||
        !find(lib, "icv_non_identical_count", &a.non_id_count) ||
        !find(lib, "icv_find_non_identical", &a.find_non_id) ||
        !find(lib, "icv_codesets", &a.codesets) || !find(lib, "icv_close", &a.close))
        return nullptr;
    return std::make_unique<host>(a, from, to);
}

} // namespace cmp
