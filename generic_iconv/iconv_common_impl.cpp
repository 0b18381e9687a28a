// The module's entry points around the engine.  `_icv_open` itself belongs to
// the module's own source, which knows the pair of encodings.
#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "icv_alloc.h"
#include "icv_assert.h"
#include "iconv_common_impl.h"

extern "C" {

ICV_EXPORT iconv_state *_icv_open_attr(int flags, void * /*reserved*/) {
    iconv_state *cd = _icv_open();
    if (cd != reinterpret_cast<iconv_state *>(-1)) cd->flags = flags;
    return cd;
}

ICV_EXPORT size_t _icv_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    return icv_module_iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

ICV_EXPORT int _icv_iconvctl(iconv_state *cd, int request, void *arg) {
    ICV_ASSERT(cd != NULL && arg != NULL);
    int *value = static_cast<int *>(arg);
    // Compared as unsigned so that every negative code is unsupported too.
    switch (static_cast<unsigned>(request)) {
    case CTL_GET_FLAGS: *value = cd->flags; break;
    case CTL_GET_DISCARD: *value = (cd->flags & (DISCARD_ILLEGAL | DISCARD_NON_ID)) != 0; break;
    case CTL_GET_TRANSLIT: *value = (cd->flags & TRANSLITERATE) != 0; break;
    case CTL_SET_FLAGS: cd->flags = *value; break;
    case CTL_SET_DISCARD:
        if (*value != 0)
            cd->flags |= DISCARD_ILLEGAL | DISCARD_NON_ID;
        else
            cd->flags &= ~(DISCARD_ILLEGAL | DISCARD_NON_ID);
        break;
    case CTL_SET_TRANSLIT:
        if (*value != 0)
            cd->flags |= TRANSLITERATE;
        else
            cd->flags &= ~TRANSLITERATE;
        break;
    case CTL_GET_VALUE: *value = cd->ctl_value; break;
    default: errno = ENOTSUP; return -1;
    }
    return 0;
}

ICV_EXPORT size_t _icv_iconvstr(const char *in_str, size_t *in_len, char *out_str, size_t *out_len,
                                int flag) {
    // Without this a null string with a length would pass for an empty one
    // and come back as success.
    if ((in_str == nullptr && *in_len != 0) || (out_str == nullptr && *out_len != 0)) {
        errno = EFAULT;
        return static_cast<size_t>(-1);
    }
    iconv_state *cd = _icv_open_attr(flag & (SKIP_NUL | REPLACE_ILLEGAL), nullptr);
    if (cd == reinterpret_cast<iconv_state *>(-1)) return static_cast<size_t>(-1);
    cd->via_iconvstr = 1;

    // Private copies: the caller sees progress only through the counts.
    char *in = const_cast<char *>(in_str);
    char *out = out_str;
    size_t result = _icv_iconv(cd, &in, in_len, &out, out_len);
    const int error = cd->error;
    if (error == 0) {
        if (_icv_iconv(cd, nullptr, in_len, &out, out_len) == static_cast<size_t>(-1))
            result = static_cast<size_t>(-1);
    } else if (error == EILSEQ || error == EINVAL) {
        // The flush only resets here; whatever it did, the caller must see
        // why the conversion stopped.
        _icv_iconv(cd, nullptr, in_len, &out, out_len);
        errno = error;
    }
    const int saved_errno = errno;
    _icv_close(cd);
    errno = saved_errno;
    return result;
}

ICV_EXPORT void _icv_close(iconv_state *cd) {
    if (cd == nullptr) {
        errno = EBADF;
        return;
    }
    _generic_iconv_close(cd);
    icv_free(cd);
}

} // extern "C"
