// Which transliteration library a handle's module loaded, for users asking
// why transliteration does or does not work.
#include "icv_host.h"
#include "icv_host_internal.h"

#include <cerrno>

#include <dlfcn.h>
#include <link.h>

extern "C" const char *icv_translit_library(icv_handle *h) {
    if (!icv_host::handle_given(h)) return nullptr;
    // The library is a field of the engine's state record, as the count of
    // icv_non_identical_count() is: looked at only in a module whose
    // handles are such records.
    if (dlsym(h->module->dl, "_generic_iconv") == nullptr) {
        icv_host::set_error(ENOTSUP, "module %s does not tell its transliteration library",
                            h->module->path.c_str());
        return nullptr;
    }
    struct link_map *map = nullptr;
    if (h->state->translit_lib == nullptr || h->state->translit_fn == nullptr ||
        dlinfo(h->state->translit_lib, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        icv_host::set_error(ENOENT, "no transliteration library loaded");
        return nullptr;
    }
    return map->l_name;
}
