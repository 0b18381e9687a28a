// Listing what the library can open: the modules of the directories, and
// the aliases in effect.
#include "icv_dirs.h"
#include "icv_host.h"
#include "icv_host_internal.h"
#include "icv_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using icv_dirs::join;
using icv_host::set_error;

// One module file: the two codeset names split out of its file name, and the path it was found at.
// The strings are copies, since a directory entry's text does not outlive the next readdir().
struct Entry {
    std::string from, to, path;
};

// Adds the modules of one directory to `out`; false (error reported) when the
// directory cannot be read.
bool scan_dir(const std::string &dir, std::vector<Entry> &out) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        // Kept at once, as the calls that build the message may change errno; icv_list() later
        // decides by this value.
        int err = errno;
        set_error(err, "cannot read module directory %s: %s", dir.c_str(), std::strerror(err));
        return false;
    }
    // Gathered apart from `out`, so that sorting reorders this directory alone and the directories
    // keep their precedence.
    std::vector<Entry> found;
    try {
        while (struct dirent *e = readdir(d)) {
            std::string_view name(e->d_name);
            if (name.size() < 4 || name.substr(name.size() - 3) != ".so") continue;
            name.remove_suffix(3);
            // The first '%' divides the names: A%B.so gives A and B. In A%B%C.so the second name
            // is B%C, which name_fault() refuses for its '%'.
            size_t pct = name.find('%');
            if (pct == std::string_view::npos) continue;
            std::string from(name.substr(0, pct)), to(name.substr(pct + 1));
            if (icv_names::name_fault(from) != icv_names::Fault::none ||
                icv_names::name_fault(to) != icv_names::Fault::none)
                continue;
            std::string path = join(dir, e->d_name);
            // stat() follows links, so a link to a regular file is listed and a dangling one is
            // passed over.
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            found.push_back({std::move(from), std::move(to), std::move(path)});
        }
    } catch (...) {
        closedir(d);
        throw;
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    // A pair already found in an earlier directory hides the later one. Names are compared
    // exactly, so a%B and A%B are both listed.
    for (Entry &e : found) {
        bool seen = std::any_of(out.begin(), out.end(),
                                [&](const Entry &o) { return o.from == e.from && o.to == e.to; });
        if (!seen) out.push_back(std::move(e));
    }
    return true;
}

} // namespace

extern "C" {

int icv_list(const char *module_dir, icv_list_fn fn, void *arg) {
    if (fn == nullptr) {
        set_error(EINVAL, "no callback given");
        return -1;
    }
    if (!icv_host::module_dir_ok(module_dir)) return -1;
    return icv_host::guarded(-1, "listing modules", [&] {
        // Filled completely before the first callback, so a failed scan returns -1 without having
        // reported a single module.
        std::vector<Entry> entries;
        if (module_dir != nullptr) {
            if (!scan_dir(module_dir, entries)) return -1;
        } else {
            for (const std::string &d : icv_dirs::search_path()) {
                // A directory that is missing or closed to us holds nothing
                // to list; any other failure (lack of memory) is the caller's.
                icv_host::SavedError saved;
                if (scan_dir(d, entries)) continue;
                if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) return -1;
                saved.restore();
            }
        }
        for (const Entry &e : entries) {
            // A nonzero result ends the listing and is returned as it is; the strings passed last
            // only until the listing returns.
            int r = fn(e.from.c_str(), e.to.c_str(), e.path.c_str(), arg);
            if (r != 0) return r;
        }
        return 0;
    });
}

int icv_list_aliases(const char *module_dir, icv_alias_fn fn, void *arg) {
    if (fn == nullptr) {
        set_error(EINVAL, "no callback given");
        return -1;
    }
    if (!icv_host::module_dir_ok(module_dir)) return -1;
    return icv_host::guarded(-1, "listing aliases", [&] {
        // Built-in aliases come first, then those of each directory's file in search order.
        for (const icv_names::Alias &a : icv_names::alias_table(icv_dirs::dirs_for(module_dir))) {
            int r = fn(a.alias.c_str(), a.name.c_str(), arg);
            if (r != 0) return r;
        }
        return 0;
    });
}

} // extern "C"
