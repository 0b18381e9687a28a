// What the host library's own sources share: the record of a loaded module,
// the handle, and the per-thread failure message.  Not installed; the
// library's surface is icv_host.h.
#ifndef ICV_HOST_INTERNAL_H
#define ICV_HOST_INTERNAL_H

#include "icv_module.h"

#include <cerrno>
#include <cstddef>
#include <new>
#include <string>

namespace icv_host {

// The entry points are typed from the module interface's own declarations,
// so that a change there cannot leave a stale copy here.  Of the state the
// host reads one field, the count that the module interface lets a host read
// after a failed call (icv_non_identical_count); the rest is the module's.
struct Module {
    void *dl = nullptr;
    std::string path;
    size_t refs = 0;
    decltype(&_icv_open) open = nullptr;
    decltype(&_icv_open_attr) open_attr = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_iconvctl) ctl = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;
    decltype(&_icv_close) close = nullptr;
    bool exports_engine = false; // it has `_generic_iconv`, whose state records it hands out
};

// Records the message for icv_last_error(), then sets errno to `err`.
void set_error(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Room for one message of icv_last_error().
constexpr size_t error_text_size = 1024;

// Keeps the caller-visible failure across work whose own failures are not
// the caller's concern (probing names while listing, skipping directories).
class SavedError {
  public:
    SavedError();
    void restore() const;

  private:
    char text_[error_text_size];
    int convert_;
};

// False, with EINVAL reported, for a module directory argument that names
// no directory ("" would read as the root once a file name is joined to it).
bool module_dir_ok(const char *module_dir);

// Reports that memory ran out.
void out_of_memory();

// What `body` returns; `failed`, with errno and a message, when it throws
// while doing `what`, so that nothing thrown reaches a C caller.
template <typename R, typename F> R guarded(R failed, const char *what, F body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        out_of_memory();
    } catch (...) {
        set_error(EINVAL, "unexpected failure while %s", what);
    }
    return failed;
}

// A state as the module's open entry points return it on failure.
inline bool bad_state(const iconv_state *st) {
    return st == nullptr || st == reinterpret_cast<const iconv_state *>(-1);
}

// A converter of `m` with the behaviour word `flags`, for a handle or for
// scratch work; nullptr, with the module's errno (EINVAL if it set none)
// reported, when the module cannot open one.
iconv_state *open_state(const Module &m, int flags);

} // namespace icv_host

struct icv_handle {
    icv_host::Module *module;
    iconv_state *state;
    std::string from, to; // as the module's file names them
    // Converters of the same module for asking about illegal input, opened
    // on first use and kept: opening one per question costs more than the
    // question.  One replaces illegal input, one stops at it, and one
    // discards it, for a module that cannot replace.
    iconv_state *replacing = nullptr, *stopping = nullptr, *discarding = nullptr;
    bool stopping_initial = false; // it took and wrote nothing since it was reset
    // Where the last conversion call stopped at illegal input, and the bytes
    // there: asked about them, the handle has already said they are illegal.
    const char *stopped_at = nullptr;
    char stopped_bytes[8] = {};
    size_t stopped_len = 0;
    size_t replacement_room = 0; // output bytes one replacement took, once learnt
};

namespace icv_host {

// False, with EBADF reported, when no handle was passed.
bool handle_given(const icv_handle *h);

} // namespace icv_host

#endif
