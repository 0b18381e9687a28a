// Finding the transliteration library once per process.  A handle's open
// then loads a known file or nothing, instead of asking the file system for
// a library that is not there on every open.
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "translit_path.h"

namespace {

// Written once under pthread_once, read-only afterwards.
pthread_once_t searched = PTHREAD_ONCE_INIT;
char found[PATH_MAX];

// A file that is there.  It is loaded now and stays loaded (RTLD_NODELETE),
// so that the handles' own references, taken and dropped with each handle,
// never load it again from the file.  A file that fails to load is kept all
// the same: the failure may be passing (memory), and each handle tries.
bool usable(const char *path) {
    if (path[0] == '\0' || strlen(path) >= sizeof found || access(path, R_OK) != 0) return false;
    if (void *lib = dlopen(path, RTLD_LAZY | RTLD_NODELETE)) dlclose(lib);
    return true;
}

// `icv_translit_lib_name` in the directory of the object that holds this
// code: a module, or a program that links the engine.
bool beside_this_object(char *out, size_t size) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&icv_translit_lib), &info) == 0 ||
        info.dli_fname == nullptr)
        return false;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) return false;
    int n = snprintf(out, size, "%.*s/%s", static_cast<int>(slash - info.dli_fname), info.dli_fname,
                     icv_translit_lib_name);
    return n > 0 && static_cast<size_t>(n) < size;
}

void search() {
    if (const char *env = secure_getenv("ICV_TRANSLIT_LIB")) {
        if (usable(env)) strcpy(found, env);
        return;
    }
    if (usable(icv_translit_lib_path)) {
        strcpy(found, icv_translit_lib_path);
        return;
    }
    char beside[PATH_MAX];
    if (beside_this_object(beside, sizeof beside) && usable(beside)) strcpy(found, beside);
}

} // namespace

extern "C" const char *icv_translit_lib(void) {
    pthread_once(&searched, search);
    return found[0] != '\0' ? found : nullptr;
}
