// The note after `icvconv -l`: which transliteration library the modules
// load, so that a user whose --translit writes '?' can see why.  On standard
// error, so that the listing itself stays one module per line.
#include "icvconv.h"

#include <cerrno>
#include <cstdlib>

namespace icvconv {

bool print_translit_library(const Options &o, const char *from, const char *to) {
    icv_handle *h = o.module_dir ? icv_open_in(o.module_dir, to, from, 0) : icv_open(to, from, 0);
    if (h == nullptr) {
        // A module that cannot be opened is listed all the same; only the
        // lack of memory is a failure of the listing.
        if (errno != ENOMEM) return true;
        message("%s", icv_last_error());
        return false;
    }
    const char *lib = icv_translit_library(h);
    const int err = errno;
    const char *env = std::getenv("ICV_TRANSLIT_LIB");
    if (lib != nullptr)
        message("transliteration library: %s", lib);
    else if (err != ENOENT)
        ; // a module of another kind: it does not tell
    else if (env != nullptr)
        message("transliteration library: none found (ICV_TRANSLIT_LIB is '%s')", env);
    else
        message("transliteration library: none found (ICV_TRANSLIT_LIB, %s, %s beside the "
                "modules)",
                ICV_TRANSLIT_LIB_DEFAULT, ICV_TRANSLIT_LIB_NAME);
    icv_close(h);
    return true;
}

} // namespace icvconv
