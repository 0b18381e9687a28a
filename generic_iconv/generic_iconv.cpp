// The encoding-independent engine: set-up and release of a handle's
// resources, and the conversion entry that works through any descriptors.
#include <dlfcn.h>

#include <cstdlib>

#include "generic_iconv.h"
#include "generic_iconv_loop.h"
#include "icv_alloc.h"
#include "icv_assert.h"

#ifndef ICV_TRANSLIT_LIB_PATH
#error "ICV_TRANSLIT_LIB_PATH must name the transliteration library"
#endif

extern "C" {

ICV_EXPORT size_t _generic_iconv(iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft) {
    return icv::engine<icv::dynamic_binding>::convert(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

ICV_EXPORT int _generic_iconv_open(iconv_state *st) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar ? (NULL != st->from_enc->read_wchar) : 1);
    ICV_ASSERT(st->to_wchar ? (NULL != st->to_enc->output_wchar) : 1);

    int success = 1;
    if (st->from_enc->init_udata) success = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && success) success = st->to_enc->init_udata(&st->to_enc_udata) > 0;

    // The library is optional: without it (or its entry) a transliteration
    // request simply has no effect.  Each handle holds its own reference, so
    // handles never share mutable state.
    st->translit_lib = dlopen(ICV_TRANSLIT_LIB_PATH, RTLD_LAZY);
    if (st->translit_lib != nullptr)
        st->translit_fn = reinterpret_cast<translit_fn_t>(dlsym(st->translit_lib, "transliterate"));
    return success;
}

ICV_EXPORT void _generic_iconv_close(iconv_state *st) {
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
