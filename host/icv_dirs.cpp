// The module directories: the one beside the library's own file comes
// first, so that a build tree, or an install moved or made under any prefix,
// finds its modules without being told; the configured one after it.
#include "icv_dirs.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dlfcn.h>

#ifndef ICV_DEFAULT_MODULE_DIR
#error "ICV_DEFAULT_MODULE_DIR must name the installed module directory"
#endif

namespace icv_dirs {

namespace {

struct Beside {
    char path[PATH_MAX];
    bool found;
};

// Writes "<directory of `file`>/iconv" into `b`; false when `file` has no
// directory part or the result does not fit.
bool iconv_beside(const char *file, Beside &b) {
    const char *slash = std::strrchr(file, '/');
    if (slash == nullptr) return false;
    int dir_len = static_cast<int>(slash - file);
    int n = std::snprintf(b.path, sizeof b.path, "%.*s/iconv", dir_len, file);
    return n > 0 && static_cast<size_t>(n) < sizeof b.path;
}

// Found once: where the library was loaded from does not change.  The real
// path is preferred, so that a link to the library elsewhere still leads to
// the modules installed with it; the loader's own absolute name serves when
// the real path cannot be had.
Beside find_beside() {
    Beside b{};
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&default_dir), &info) == 0 || info.dli_fname == nullptr)
        return b;
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) != nullptr)
        b.found = iconv_beside(real, b);
    else if (info.dli_fname[0] == '/')
        b.found = iconv_beside(info.dli_fname, b);
    return b;
}

const Beside &beside() {
    static const Beside b = find_beside();
    return b;
}

} // namespace

const char *default_dir() {
    return beside().found ? beside().path : ICV_DEFAULT_MODULE_DIR;
}

std::vector<std::string> search_path() {
    std::vector<std::string> dirs;
    if (const char *env = secure_getenv("ICV_MODULE_PATH")) {
        std::string_view rest(env);
        while (true) {
            size_t colon = rest.find(':');
            std::string_view part = rest.substr(0, colon);
            if (!part.empty()) dirs.emplace_back(part);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    dirs.emplace_back(default_dir());
    if (dirs.back() != ICV_DEFAULT_MODULE_DIR) dirs.emplace_back(ICV_DEFAULT_MODULE_DIR);
    return dirs;
}

std::vector<std::string> dirs_for(const char *module_dir) {
    return module_dir != nullptr ? std::vector<std::string>{module_dir} : icv_dirs::search_path();
}

std::string join(std::string_view dir, std::string_view file) {
    std::string p(dir);
    if (p.back() != '/') p += '/';
    p += file;
    return p;
}

} // namespace icv_dirs
