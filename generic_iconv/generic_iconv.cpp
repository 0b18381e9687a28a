// The engine's entry points: set-up and release of what a handle owns, and
// the conversion through whatever descriptors the state names.
#include <dlfcn.h>
#include <errno.h>

#include "engine.h"
#include "core/icv_alloc.h"
#include "core/icv_assert.h"
#include "translit_path.h"

extern "C" {

size_t _generic_iconv(iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft) {
    return icv::engine<icv::dynamic_binding>::convert(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

int _generic_iconv_open(iconv_state *st) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar ? (NULL != st->from_enc->read_wchar) : 1);
    ICV_ASSERT(st->to_wchar ? (NULL != st->to_enc->output_wchar) : 1);

    int success = 1;
    if (st->from_enc->init_udata) success = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && success) success = st->to_enc->init_udata(&st->to_enc_udata) > 0;

    // The library is optional: without it (or its entry) a transliteration
    // request simply has no effect.  Each handle holds its own reference, so
    // handles never share mutable state; where the library is was found once
    // for the process, and it stays loaded when the last handle closes, so
    // that the next open does not load it again.
    // The loader's file lookups leave errno as they please; a failure above
    // keeps its own.
    const int err = errno;
    const char *translit = icv_translit_lib();
    st->translit_lib = translit != nullptr ? dlopen(translit, RTLD_LAZY | RTLD_NODELETE) : nullptr;
    if (st->translit_lib != nullptr)
        st->translit_fn = reinterpret_cast<translit_fn_t>(dlsym(st->translit_lib, "transliterate"));
    errno = err;
    return success;
}

void _generic_iconv_close(iconv_state *st) {
    if (st->from_enc_udata != nullptr) {
        icv_free(st->from_enc_udata);
        st->from_enc_udata = nullptr;
    }
    if (st->to_enc_udata != nullptr) {
        icv_free(st->to_enc_udata);
        st->to_enc_udata = nullptr;
    }
    if (st->translit_lib != nullptr) {
        dlclose(st->translit_lib);
        st->translit_lib = nullptr;
        st->translit_fn = nullptr;
    }
}

} // extern "C"
