// The module MS-CP949%UCS-4LE: binds the CP949 source to the UCS-4LE target.
#include <cerrno>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/generic_iconv_loop.h"
#include "generic_iconv/iconv_common_impl.h"
#include "generic_iconv/icv_alloc.h"

extern "C" {

// Version of the interface that hosts check before they resolve anything.
ICV_EXPORT extern const int _lib_version;
const int _lib_version = ICV_LIB_VERSION;

ICV_EXPORT iconv_state *_icv_open(void) {
    auto *st = static_cast<iconv_state *>(icv_calloc(1, sizeof(iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return reinterpret_cast<iconv_state *>(-1);
    }
    st->from_enc = &cp949_desc;
    st->to_enc = &ucs4le_desc;
    if (_generic_iconv_open(st) == 0) {
        _icv_close(st); // errno stays as the failed set-up left it
        return reinterpret_cast<iconv_state *>(-1);
    }
    return st;
}

} // extern "C"

namespace {
using module_engine = icv::engine<icv::static_binding<cp949_desc_static, ucs4le_desc_static>>;
}

// Handles of this module always pair these two descriptors, so the loop is
// bound to them at compile time; a state built with any other pair takes the
// general path.
size_t icv_module_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    if (cd != nullptr && cd->from_enc == &cp949_desc && cd->to_enc == &ucs4le_desc &&
        !cd->from_wchar && !cd->to_wchar)
        return module_engine::convert(cd, inbuf, inbytesleft, outbuf, outbytesleft);
    return _generic_iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}
