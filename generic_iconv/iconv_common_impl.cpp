// What every module's entry points do, whatever its pair of encodings.
#include <cerrno>

#include "handle.h"
#include "core/icv_alloc.h"
#include "core/icv_assert.h"
#include "module.h"

namespace icv {

iconv_state *open_handle(const encoding_desc *from, const encoding_desc *to, int flags) {
    auto *st = static_cast<iconv_state *>(icv_calloc(1, sizeof(iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    st->from_enc = from;
    st->to_enc = to;
    if (_generic_iconv_open(st) == 0) {
        // The caller must see why the set-up failed, not what the release did.
        const int err = errno;
        close_handle(st);
        errno = err;
        return ICV_OPEN_FAILED;
    }
    st->flags = flags;
    return st;
}

int control(iconv_state *cd, int request, void *arg) {
    if (!valid_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    ICV_ASSERT(arg != NULL);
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

size_t convert_string(const encoding_desc *from, const encoding_desc *to, convert_fn conv,
                      const char *in_str, size_t *in_len, char *out_str, size_t *out_len,
                      int flag) {
    // Without this a null string with a length would pass for an empty one
    // and come back as success.
    if ((in_str == nullptr && *in_len != 0) || (out_str == nullptr && *out_len != 0)) {
        errno = EFAULT;
        return static_cast<size_t>(-1);
    }
    iconv_state *cd = open_handle(from, to, flag & (SKIP_NUL | REPLACE_ILLEGAL));
    if (cd == ICV_OPEN_FAILED) return static_cast<size_t>(-1);
    cd->via_iconvstr = 1;

    // Private copies: the caller sees progress only through the counts.
    char *in = const_cast<char *>(in_str);
    char *out = out_str;
    size_t result = conv(cd, &in, in_len, &out, out_len);
    const int error = cd->error;
    if (error == 0) {
        if (conv(cd, nullptr, in_len, &out, out_len) == static_cast<size_t>(-1))
            result = static_cast<size_t>(-1);
    } else if (error == EILSEQ || error == EINVAL) {
        // The flush only resets here; whatever it did, the caller must see
        // why the conversion stopped.
        conv(cd, nullptr, in_len, &out, out_len);
        errno = error;
    }
    const int saved_errno = errno;
    close_handle(cd);
    errno = saved_errno;
    return result;
}

void close_handle(iconv_state *cd) {
    if (!valid_handle(cd)) {
        errno = EBADF;
        return;
    }
    _generic_iconv_close(cd);
    icv_free(cd);
}

} // namespace icv
