// The host library: finds, checks and drives icv modules, and keeps the
// thread-local message of the last failure.  No exception leaves an
// exported function: each turns failures into errno plus that message.
#include "icv_host.h"
#include "icv_dirs.h"
#include "icv_elf.h"
#include "icv_host_internal.h"
#include "icv_module.h"
#include "icv_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The public names are the module interface's values under this library's
// prefix; a change on either side must show here, not in a caller.
static_assert(ICV_SKIP_NUL == SKIP_NUL && ICV_REPLACE_ILLEGAL == REPLACE_ILLEGAL &&
              ICV_DISCARD_ILLEGAL == DISCARD_ILLEGAL && ICV_HEX_ILLEGAL == HEX_ILLEGAL &&
              ICV_RESTORE_HEX_ILLEGAL == RESTORE_HEX_ILLEGAL &&
              ICV_DISCARD_NON_ID == DISCARD_NON_ID && ICV_HEX_NON_ID == HEX_NON_ID &&
              ICV_RESTORE_HEX_NON_ID == RESTORE_HEX_NON_ID && ICV_TRANSLITERATE == TRANSLITERATE);
static_assert(ICV_CTL_GET_FLAGS == CTL_GET_FLAGS && ICV_CTL_GET_DISCARD == CTL_GET_DISCARD &&
              ICV_CTL_GET_TRANSLIT == CTL_GET_TRANSLIT && ICV_CTL_SET_FLAGS == CTL_SET_FLAGS &&
              ICV_CTL_SET_DISCARD == CTL_SET_DISCARD && ICV_CTL_SET_TRANSLIT == CTL_SET_TRANSLIT &&
              ICV_CTL_GET_VALUE == CTL_GET_VALUE);

using icv_dirs::dirs_for;
using icv_dirs::join;
using icv_host::guarded;
using icv_host::handle_given;
using icv_host::Module;
using icv_host::out_of_memory;
using icv_host::SavedError;
using icv_host::set_error;

// Modules by file identity, so that two spellings of one path (a trailing
// slash, a symbolic link) share one load.
using FileId = std::pair<dev_t, ino_t>;
std::mutex cache_mutex;
std::map<FileId, Module *> cache;

// The last failure's description, per thread.  A plain array needs no
// destructor, so a thread's first failure registers nothing and allocates
// nothing: under memory exhaustion the message can still be written.
thread_local char last_error[icv_host::error_text_size];
// A conversion failure is common and cheap to describe, so it is kept as its
// errno alone and put into words only when asked for.
thread_local int last_convert_error = 0;

} // namespace

// Records the message, then errno last so that nothing here can clobber it.
void icv_host::set_error(int err, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(last_error, sizeof last_error, fmt, ap);
    va_end(ap);
    last_convert_error = 0;
    errno = err;
}

icv_host::SavedError::SavedError() : convert_(last_convert_error) {
    std::memcpy(text_, last_error, sizeof text_);
}

void icv_host::SavedError::restore() const {
    std::memcpy(last_error, text_, sizeof text_);
    last_convert_error = convert_;
}

bool icv_host::module_dir_ok(const char *module_dir) {
    if (module_dir == nullptr || module_dir[0] != '\0') return true;
    set_error(EINVAL, "empty module directory name");
    return false;
}

void icv_host::out_of_memory() {
    set_error(ENOMEM, "out of memory");
}

bool icv_host::handle_given(const icv_handle *h) {
    if (h != nullptr) return true;
    set_error(EBADF, "%s", icv_strerror(EBADF));
    return false;
}

iconv_state *icv_host::open_state(const Module &m, int flags) {
    errno = 0;
    iconv_state *st = flags == 0 ? m.open() : m.open_attr(flags, nullptr);
    if (!bad_state(st)) return st;
    int err = errno != 0 ? errno : EINVAL;
    set_error(err, "module %s could not open a converter: %s", m.path.c_str(), std::strerror(err));
    return nullptr;
}

namespace {

void set_convert_error(int err) {
    last_convert_error = err;
    errno = err;
}

bool name_ok(const char *name, const char *role) {
    if (name == nullptr) {
        set_error(EINVAL, "no %s given", role);
        return false;
    }
    using icv_names::Fault;
    switch (icv_names::name_fault(name)) {
    case Fault::none: return true;
    case Fault::empty: set_error(EINVAL, "empty %s name", role); break;
    case Fault::leading_dot:
        set_error(EINVAL, "invalid %s name '%s': it must not start with '.'", role, name);
        break;
    case Fault::slash:
        set_error(EINVAL, "invalid %s name '%s': it must not contain '/'", role, name);
        break;
    case Fault::percent:
        set_error(EINVAL, "invalid %s name '%s': it must not contain '%%'", role, name);
        break;
    case Fault::control:
        set_error(EINVAL, "invalid %s name: it contains a control character", role);
        break;
    case Fault::too_long:
        set_error(EINVAL, "invalid %s name: longer than %zu bytes", role,
                  icv_names::max_name_length);
        break;
    }
    return false;
}

std::string module_file(const std::string &from, const std::string &to) {
    return from + "%" + to + ".so";
}

template <typename F> bool resolve(Module &m, const char *name, F &field) {
    dlerror();
    void *sym = dlsym(m.dl, name);
    if (sym == nullptr) {
        set_error(ENOSYS, "module %s lacks the entry point %s", m.path.c_str(), name);
        return false;
    }
    field = reinterpret_cast<F>(sym);
    return true;
}

// False, with ELIBACC reported, for a module file whose segments the loader
// would map past its end.  A file that cannot be opened is left to the
// loader to describe.
bool whole_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st;
    std::string why;
    bool ok =
        fstat(fd, &st) != 0 || icv_elf::segments_inside(fd, static_cast<size_t>(st.st_size), why);
    close(fd);
    if (!ok) set_error(ELIBACC, "cannot load module %s: %s", path.c_str(), why.c_str());
    return ok;
}

// Loads and checks the module at `path`, which is known to exist.  Called
// with the cache mutex held.
Module *load_module(const std::string &path) {
    if (!whole_file(path)) return nullptr;
    auto m = std::make_unique<Module>();
    m->path = path;
    dlerror();
    errno = 0;
    m->dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->dl == nullptr) {
        // The loader's own allocations failing leave ENOMEM behind but are
        // often worded as if the file were at fault ("cannot open shared
        // object file"); the file is known to exist, so trust errno.
        if (errno == ENOMEM) {
            set_error(ENOMEM, "cannot load module %s: out of memory", path.c_str());
            return nullptr;
        }
        const char *why = dlerror();
        set_error(ELIBACC, "cannot load module %s: %s", path.c_str(),
                  why != nullptr && why[0] != '\0' ? why : "unknown error");
        return nullptr;
    }
    auto *version = static_cast<const int *>(dlsym(m->dl, "_lib_version"));
    bool ok = false;
    if (version == nullptr) {
        set_error(ELIBBAD, "module %s has no _lib_version", path.c_str());
    } else if (*version != ICV_LIB_VERSION) {
        set_error(ELIBBAD, "module %s has interface version %d; this host needs %d", path.c_str(),
                  *version, ICV_LIB_VERSION);
    } else {
        ok = resolve(*m, "_icv_open", m->open) && resolve(*m, "_icv_open_attr", m->open_attr) &&
             resolve(*m, "_icv_iconv", m->iconv) && resolve(*m, "_icv_iconvctl", m->ctl) &&
             resolve(*m, "_icv_iconvstr", m->iconvstr) && resolve(*m, "_icv_close", m->close);
    }
    m->exports_engine = ok && dlsym(m->dl, "_generic_iconv") != nullptr;
    if (!ok) {
        int err = errno;
        dlclose(m->dl);
        errno = err;
        return nullptr;
    }
    return m.release();
}

void release_module(Module *m) {
    std::lock_guard lock(cache_mutex);
    if (--m->refs != 0) return;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second == m) {
            cache.erase(it);
            break;
        }
    }
    int err = errno;
    dlclose(m->dl);
    delete m;
    errno = err;
}

// Outcome of looking in one directory: found (and referenced), absent, or
// failed for another reason (already reported).
enum class Lookup { found, absent, failed };

// A module found, referenced, and the names its file carries.
struct Found {
    Module *module = nullptr;
    std::string from, to;
};

// Stats `file` in `dir`, or failing that the entry that spells it in other
// case; `file` becomes the name found.
int stat_module(const std::string &dir, std::string &file, struct stat &st) {
    if (stat(join(dir, file).c_str(), &st) == 0) return 0;
    if (errno != ENOENT) return -1;
    std::optional<std::string> other = icv_names::entry_ignoring_case(dir, file);
    if (!other) {
        errno = ENOENT;
        return -1;
    }
    file = std::move(*other);
    return stat(join(dir, file).c_str(), &st);
}

Lookup acquire_in(const std::string &dir, std::string file, Found &out) {
    struct stat st;
    if (stat_module(dir, file, st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            set_error(ENOENT, "no module %s in %s", file.c_str(), dir.c_str());
            return Lookup::absent;
        }
        int err = errno;
        set_error(err, "cannot access module %s: %s", join(dir, file).c_str(), std::strerror(err));
        return Lookup::failed;
    }
    std::string path = join(dir, file);
    size_t pct = file.find('%');
    std::string from = file.substr(0, pct), to = file.substr(pct + 1, file.size() - pct - 4);
    if (!S_ISREG(st.st_mode)) {
        set_error(ELIBACC, "cannot load module %s: not a regular file", path.c_str());
        return Lookup::failed;
    }
    std::lock_guard lock(cache_mutex);
    FileId id{st.st_dev, st.st_ino};
    auto it = cache.find(id);
    Module *m;
    if (it != cache.end()) {
        m = it->second;
    } else {
        m = load_module(path);
        if (m == nullptr) return Lookup::failed;
        try {
            cache.emplace(id, m);
        } catch (...) {
            dlclose(m->dl);
            delete m;
            throw;
        }
    }
    // Nothing may throw once the module is referenced.
    out.from.swap(from);
    out.to.swap(to);
    ++m->refs;
    out.module = m;
    return Lookup::found;
}

// Whether a failure in one directory of the search path may hide the module
// but must not hide a later one: the directory is closed to the caller, its
// name cannot be followed, or the file there cannot be loaded at all.  Lack
// of memory, and a module that loads but is of the wrong kind, still stop.
bool passed_over(int err) {
    return err == EACCES || err == ENAMETOOLONG || err == ENOTDIR || err == ELOOP || err == ELIBACC;
}

// Looks through the search path.  A failure that is passed over is reported
// only when no later directory has the module, as the first one was.
bool acquire_searching(const std::vector<std::string> &dirs, const std::string &file, Found &out) {
    std::string searched;
    std::optional<SavedError> denied;
    int denied_errno = 0;
    for (const std::string &d : dirs) {
        switch (acquire_in(d, file, out)) {
        case Lookup::found: return true;
        case Lookup::failed:
            if (!passed_over(errno)) return false;
            if (!denied) {
                denied_errno = errno;
                denied.emplace();
            }
            break;
        case Lookup::absent: break;
        }
        if (!searched.empty()) searched += ':';
        searched += d;
    }
    if (denied) {
        denied->restore();
        errno = denied_errno;
        return false;
    }
    set_error(ENOENT, "no module %s in %s", file.c_str(), searched.c_str());
    return false;
}

// The module for a pair of names as the user typed them: each is checked,
// then stands for what the aliases in effect say, then is looked for.
bool acquire(const char *dir, const char *to, const char *from, Found &out) {
    if (!name_ok(from, "source codeset") || !name_ok(to, "target codeset")) return false;
    if (!icv_host::module_dir_ok(dir)) return false;
    std::vector<std::string> dirs = dirs_for(dir);
    icv_names::Resolver resolve(dirs);
    std::string source = resolve(from);
    std::string file = module_file(source, resolve(to));
    if (dir == nullptr) return acquire_searching(dirs, file, out);
    return acquire_in(dirs.front(), file, out) == Lookup::found;
}

icv_handle *open_handle(const char *dir, const char *to, const char *from, int flags) {
    return guarded<icv_handle *>(nullptr, "opening a converter", [&]() -> icv_handle * {
        Found found;
        if (!acquire(dir, to, from, found)) return nullptr;
        Module *m = found.module;
        auto *h =
            new (std::nothrow) icv_handle{m, nullptr, std::move(found.from), std::move(found.to)};
        if (h == nullptr) {
            release_module(m);
            out_of_memory();
            return nullptr;
        }
        h->state = icv_host::open_state(*m, flags);
        if (h->state == nullptr) {
            delete h;
            release_module(m); // keeps errno
            return nullptr;
        }
        return h;
    });
}

// One direction of a conversion call as the caller passed it, to hold the
// module's report against: a module that moved a pointer backwards or past
// the room, or whose count disagrees with its pointer, would otherwise make
// the caller read or write outside its buffer.
class Side {
  public:
    Side(char **buf, size_t *left)
        : buf_(buf), left_(left), start_(buf != nullptr ? *buf : nullptr),
          room_(start_ != nullptr ? *left : 0) {}

    bool kept_to() const {
        if (buf_ == nullptr) return true;
        if (start_ == nullptr) return *buf_ == nullptr;
        // As integers: a faulty pointer need not point into any object.
        auto from = reinterpret_cast<uintptr_t>(start_), to = reinterpret_cast<uintptr_t>(*buf_);
        return to >= from && to - from <= room_ && *left_ == room_ - (to - from);
    }

    void restore() const {
        if (buf_ == nullptr) return;
        *buf_ = start_;
        if (start_ != nullptr) *left_ = room_;
    }

  private:
    char **buf_;
    size_t *left_;
    char *start_;
    size_t room_;
};

void misreported(const icv_handle *h) {
    set_error(EPROTO,
              "module %s reported progress outside what it was given; nothing was converted",
              h->module->path.c_str());
}

} // namespace

extern "C" {

icv_handle *icv_open(const char *tocode, const char *fromcode, int flags) {
    return open_handle(nullptr, tocode, fromcode, flags);
}

icv_handle *icv_open_in(const char *module_dir, const char *tocode, const char *fromcode,
                        int flags) {
    if (module_dir == nullptr) {
        set_error(EINVAL, "no module directory given");
        return nullptr;
    }
    return open_handle(module_dir, tocode, fromcode, flags);
}

size_t icv_convert(icv_handle *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                   size_t *outbytesleft) {
    if (!handle_given(h)) return static_cast<size_t>(-1);
    if ((inbuf != nullptr && *inbuf != nullptr && inbytesleft == nullptr) ||
        (outbuf != nullptr && *outbuf != nullptr && outbytesleft == nullptr)) {
        set_error(EFAULT, "a buffer was given without its count");
        return static_cast<size_t>(-1);
    }
    // Room promised at no address: E2BIG would send a caller that retries
    // on it round for ever.  The flush form (no input) may name none.
    if (inbuf != nullptr && *inbuf != nullptr && outbuf != nullptr && *outbuf == nullptr &&
        outbytesleft != nullptr && *outbytesleft != 0) {
        set_error(EFAULT, "a null output buffer with %zu bytes of room", *outbytesleft);
        return static_cast<size_t>(-1);
    }
    Side in(inbuf, inbytesleft), out(outbuf, outbytesleft);
    size_t r = h->module->iconv(h->state, inbuf, inbytesleft, outbuf, outbytesleft);
    int err = errno;
    if (!in.kept_to() || !out.kept_to()) {
        in.restore();
        out.restore();
        misreported(h);
        return static_cast<size_t>(-1);
    }
    h->stopped_at = nullptr;
    if (r == static_cast<size_t>(-1)) {
        if (err == EILSEQ && inbuf != nullptr && *inbuf != nullptr) {
            h->stopped_at = *inbuf;
            h->stopped_len = std::min(*inbytesleft, sizeof h->stopped_bytes);
            std::memcpy(h->stopped_bytes, *inbuf, h->stopped_len);
        }
        set_convert_error(err);
    }
    return r;
}

int icv_ctl(icv_handle *h, int request, void *arg) {
    if (!handle_given(h)) return -1;
    // Every request reads or writes an int; the module trusts the pointer.
    if (arg == nullptr) {
        set_error(EINVAL, "control request %d needs an argument", request);
        return -1;
    }
    int r = h->module->ctl(h->state, request, arg);
    if (r == -1) {
        int err = errno;
        set_error(err, "control request %d failed: %s", request, std::strerror(err));
    }
    return r;
}

size_t icv_convert_string(icv_handle *h, const char *in, size_t *inlen, char *out, size_t *outlen,
                          int flags) {
    if (!handle_given(h)) return static_cast<size_t>(-1);
    if (inlen == nullptr || outlen == nullptr || (in == nullptr && *inlen != 0) ||
        (out == nullptr && *outlen != 0)) {
        set_error(EFAULT, "a null string or count where bytes or room were promised");
        return static_cast<size_t>(-1);
    }
    const size_t in_given = *inlen, out_given = *outlen;
    size_t r = h->module->iconvstr(in, inlen, out, outlen, flags);
    int err = errno;
    if (*inlen > in_given || *outlen > out_given) {
        *inlen = in_given;
        *outlen = out_given;
        misreported(h);
        return static_cast<size_t>(-1);
    }
    if (r == static_cast<size_t>(-1)) set_convert_error(err);
    return r;
}

int icv_close(icv_handle *h) {
    if (!handle_given(h)) return -1;
    h->module->close(h->state);
    for (iconv_state *scratch : {h->replacing, h->stopping, h->discarding})
        if (scratch != nullptr) h->module->close(scratch);
    release_module(h->module);
    delete h;
    return 0;
}

const char *icv_last_error(void) {
    switch (last_convert_error) {
    case 0: return last_error;
    // From a conversion, EINVAL can mean only the one thing.
    case EINVAL: return "incomplete character at end of input";
    case E2BIG:
    case EILSEQ: return icv_strerror(last_convert_error);
    // Anything else is the module's own errno, in the system's words.
    default: return std::strerror(last_convert_error);
    }
}

const char *icv_strerror(int errnum) {
    switch (errnum) {
    case EINVAL: return "invalid argument or codeset name, or incomplete character";
    case ENOENT: return "no module for this conversion";
    case ELIBACC: return "module cannot be loaded";
    case ELIBBAD: return "module has a wrong interface version";
    case ENOSYS: return "module lacks a required entry point";
    case E2BIG: return "output buffer full";
    case EILSEQ: return "illegal input sequence";
    case EBADF: return "invalid converter handle";
    case EPROTO: return "module reported inconsistent progress";
    default: return std::strerror(errnum);
    }
}

const char *icv_default_module_dir(void) {
    return icv_dirs::default_dir();
}

int icv_check_name(const char *codeset) {
    return name_ok(codeset, "codeset") ? 0 : -1;
}

int icv_codesets(const icv_handle *h, const char **fromcode, const char **tocode) {
    if (!handle_given(h)) return -1;
    if (fromcode == nullptr || tocode == nullptr) {
        set_error(EINVAL, "nowhere to put the codeset names");
        return -1;
    }
    *fromcode = h->from.c_str();
    *tocode = h->to.c_str();
    return 0;
}

} // extern "C"
