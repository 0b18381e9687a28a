// What the host library's own sources share: the record of a loaded module,
// the handle, and the per-thread failure message.  Not installed; the
// library's surface is icv_host.h.
#ifndef ICV_HOST_INTERNAL_H
#define ICV_HOST_INTERNAL_H

#include <cstddef>
#include <string>

namespace icv_host {

// The module's entry points, as the module interface declares them.  The
// state type is opaque here; only the module looks inside.
using open_fn = void *(*)();
using open_attr_fn = void *(*)(int, void *);
using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using ctl_fn = int (*)(void *, int, void *);
using iconvstr_fn = size_t (*)(const char *, size_t *, char *, size_t *, int);
using close_fn = void (*)(void *);

struct Module {
    void *dl = nullptr;
    std::string path;
    size_t refs = 0;
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    iconv_fn iconv = nullptr;
    ctl_fn ctl = nullptr;
    iconvstr_fn iconvstr = nullptr;
    close_fn close = nullptr;
};

// Records the message for icv_last_error(), then sets errno to `err`.
void set_error(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A state as the module's open entry points return it on failure.
inline bool bad_state(void *st) {
    return st == nullptr || st == reinterpret_cast<void *>(-1);
}

} // namespace icv_host

struct icv_handle {
    icv_host::Module *module;
    void *state;
};

#endif
