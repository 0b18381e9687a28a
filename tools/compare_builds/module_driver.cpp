// A module file through its entry points, with the handle's record (its
// layout is part of the interface) read after every call.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

#include "drivers.h"
#include "include/icv_module.h"

namespace cmp {
namespace {

// Signatures the module's symbols are called through. dlsym hands back untyped addresses, so
// neither compiler nor loader notices a mismatch here.
struct entry_points {
    iconv_state *(*open)();
    iconv_state *(*open_attr)(int, void *);
    size_t (*conv)(iconv_state *, char **, size_t *, char **, size_t *);
    int (*ctl)(iconv_state *, int, void *);
    size_t (*str)(const char *, size_t *, char *, size_t *, int);
    void (*close)(iconv_state *);
};

template <class F> bool find(void *lib, const char *name, F *f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
    if (!*f) std::fprintf(stderr, "stream_digest: no %s in the module\n", name);
    return *f != nullptr;
}

// convert, ctl, after_call and close use st_ unchecked, so they need an open() that returned true;
// string and bad_handles work without one.
class module : public driver {
  public:
    explicit module(const entry_points &e) : e_(e) {}

    bool open(rng &r, int flags, observer &obs) override {
        // Preset so that the event shows whether the open itself set errno.
        errno = ERRNO_UNTOUCHED;
        bool plain = r.chance(10);
        st_ = plain ? e_.open() : e_.open_attr(flags, nullptr);
        // Only whether the open failed goes into the digest, since the handle's address may differ
        // from run to run.
        obs.event(plain ? "open" : "open_attr", {st_ == ICV_OPEN_FAILED, uint64_t(errno)});
        if (st_ != ICV_OPEN_FAILED) record(obs);
        return st_ != ICV_OPEN_FAILED;
    }
    size_t convert(char **in, size_t *inleft, char **out, size_t *outleft) override {
        return e_.conv(st_, in, inleft, out, outleft);
    }
    void after_call(const char *, size_t, size_t, size_t, int, observer &obs) override {
        record(obs);
    }
    int ctl(int request, int *arg) override { return e_.ctl(st_, request, arg); }
    size_t string(const char *in, size_t *inlen, char *out, size_t *outlen, int flag) override {
        return e_.str(in, inlen, out, outlen, flag);
    }
    void bad_handles(observer &obs) override {
        // A null handle and the failed-open value each go through conv and ctl. The counts start
        // at 1 and 4, so a change to either shows in the event.
        for (iconv_state *bad : {static_cast<iconv_state *>(nullptr), ICV_OPEN_FAILED}) {
            char buf[4] = {}, *in = buf, *out = buf;
            size_t inleft = 1, outleft = sizeof buf;
            int flags = 0;
            errno = ERRNO_UNTOUCHED;
            size_t r = e_.conv(bad, &in, &inleft, &out, &outleft);
            obs.event("bad_conv", {r, uint64_t(errno), inleft, outleft});
            errno = ERRNO_UNTOUCHED;
            int c = e_.ctl(bad, CTL_GET_FLAGS, &flags);
            // A result of -1 is widened with its sign and shows as 0xffffffffffffffff.
            obs.event("bad_ctl", {uint64_t(c), uint64_t(errno), uint64_t(flags)});
        }
    }
    void close(observer &obs) override {
        e_.close(st_);
        obs.event("close", {});
    }

  private:
    void record(observer &obs) {
        // unsigned() keeps flags to 32 bits, without sign extension. translit_fn counts only as
        // present or absent, because its address depends on where the module was loaded.
        obs.event("state",
                  {uint64_t(st_->error), uint64_t(unsigned(st_->flags)), st_->non_id_count,
                   uint64_t(st_->from_wchar), uint64_t(st_->to_wchar), uint64_t(st_->ctl_value),
                   st_->translit_fn != nullptr, uint64_t(st_->via_iconvstr), st_->pending_len});
        // At most 6 entries are read, but pending_len is recorded whole above, so a larger count
        // still shows.
        for (size_t i = 0; i < st_->pending_len && i < 6; ++i)
            obs.event("pending", {st_->pending_incs[i]});
    }
    entry_points e_;
    iconv_state *st_ = nullptr;
};

} // namespace

std::unique_ptr<driver> module_driver(const std::string &file) {
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a case. The
    // library stays loaded, as the pointers in e lead into it.
    void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "stream_digest: %s\n", dlerror());
        return nullptr;
    }
    entry_points e{};
    auto *version = static_cast<const int *>(dlsym(lib, "_lib_version"));
    if (!version || *version != ICV_LIB_VERSION) {
        std::fprintf(stderr, "stream_digest: %s: no _lib_version %d\n", file.c_str(),
                     ICV_LIB_VERSION);
        return nullptr;
    }
    if (!find(lib, "_icv_open", &e.open) || !find(lib, "_icv_open_attr", &e.open_attr) ||
        !find(lib, "_icv_iconv", &e.conv) || !find(lib, "_icv_iconvctl", &e.ctl) ||
        !find(lib, "_icv_iconvstr", &e.str) || !find(lib, "_icv_close", &e.close))
        return nullptr;
    return std::make_unique<module>(e);
}

} // namespace cmp
