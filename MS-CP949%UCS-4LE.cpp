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
        // The caller must see why the set-up failed, not what the release did.
        const int err = errno;
        _icv_close(st);
        errno = err;
        return reinterpret_cast<iconv_state *>(-1);
    }
    return st;
}

} // extern "C"

namespace {

struct module_binding : icv::static_binding<cp949_desc_static, ucs4le_desc_static> {
    // The plain characters of this pair: ASCII other than NUL, and pairs of
    // bytes that make a character by the reader's own test, each written as one
    // little-endian unit.  Anything else (NUL, illegal or cut-short input,
    // too little room, a byte order not yet settled) is left to the general
    // step, which knows the rules for it.
    static void run(iconv_state *st, const unsigned char *&in, size_t &inleft,
                    icv::out_cursor &out) {
        if (!ucs4_writes_plain_le(st->to_enc_udata)) return;
        const unsigned char *p = in;
        const unsigned char *const end = in + inleft;
        unsigned char *o = out.ptr;
        unsigned char *const o_end = out.ptr + (out.left & ~size_t{3});
        while (p != end && o != o_end) {
            uint32_t lead = p[0], v;
            if (lead < 0x80) {
                if (lead == 0) break;
                v = lead;
                p += 1;
            } else {
                if (end - p < 2) break;
                v = cp949_char_value(lead, p[1]);
                if (v == 0) break;
                p += 2;
            }
            ucs4_put_unit(o, v, true);
            o += 4;
        }
        inleft -= static_cast<size_t>(p - in);
        in = p;
        out.left -= static_cast<size_t>(o - out.ptr);
        out.ptr = o;
    }
};

using module_engine = icv::engine<module_binding>;

} // namespace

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
