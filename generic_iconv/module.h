/* A module's entry points, for one pair of encodings.
 *
 * A module's source names the two exported descriptors it converts between
 * and the binding that ties the loop to them at compile time:
 *
 *     ICV_MODULE(cp949_desc, ucs4le_desc, cp949_ucs4le_binding)
 *
 * and so defines `_lib_version` and the six `_icv_` entry points.  What they
 * do is written once, in iconv_common_impl.cpp; the only part that differs
 * between modules is the pair, and the loop bound to it.
 */
#ifndef ICV_MODULE_ENTRY_H
#define ICV_MODULE_ENTRY_H

#include <cstddef>

#include "engine.h"
#include "handle.h"

namespace icv {

using convert_fn = size_t (*)(iconv_state *, char **, size_t *, char **, size_t *);

// A fresh handle pairing the two descriptors, with the given behaviour word;
// ICV_OPEN_FAILED with errno set when it cannot be made.
iconv_state *open_handle(const encoding_desc *from, const encoding_desc *to, int flags);
int control(iconv_state *cd, int request, void *arg);
// One whole string on a private handle in string mode, converted by `conv`.
size_t convert_string(const encoding_desc *from, const encoding_desc *to, convert_fn conv,
                      const char *in_str, size_t *in_len, char *out_str, size_t *out_len, int flag);
void close_handle(iconv_state *cd);

// A handle of this module always pairs these two descriptors, so its loop is
// the one bound to them; a state built with any other pair, or one asking
// for the wide-character slots, takes the general path.
template <class Binding>
size_t bound_convert(const encoding_desc *from, const encoding_desc *to, iconv_state *cd,
                     char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    if (valid_handle(cd) && cd->from_enc == from && cd->to_enc == to && !cd->from_wchar &&
        !cd->to_wchar)
        return engine<Binding>::convert(cd, inbuf, inbytesleft, outbuf, outbytesleft);
    return _generic_iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

} // namespace icv

// The binding is the last argument, so that it may be a template-id with
// commas of its own.
#define ICV_MODULE(FROM, TO, ...)                                                                  \
    extern "C" {                                                                                   \
    const int _lib_version = ICV_LIB_VERSION;                                                      \
    iconv_state *_icv_open(void) {                                                                 \
        return icv::open_handle(&(FROM), &(TO), 0);                                                \
    }                                                                                              \
    iconv_state *_icv_open_attr(int flags, void *) {                                               \
        return icv::open_handle(&(FROM), &(TO), flags);                                            \
    }                                                                                              \
    size_t _icv_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,           \
                      size_t *outbytesleft) {                                                      \
        return icv::bound_convert<__VA_ARGS__>(&(FROM), &(TO), cd, inbuf, inbytesleft, outbuf,     \
                                               outbytesleft);                                      \
    }                                                                                              \
    int _icv_iconvctl(iconv_state *cd, int request, void *arg) {                                   \
        return icv::control(cd, request, arg);                                                     \
    }                                                                                              \
    size_t _icv_iconvstr(const char *in_str, size_t *in_len, char *out_str, size_t *out_len,       \
                         int flag) {                                                               \
        return icv::convert_string(&(FROM), &(TO), _icv_iconv, in_str, in_len, out_str, out_len,   \
                                   flag);                                                          \
    }                                                                                              \
    void _icv_close(iconv_state *cd) {                                                             \
        icv::close_handle(cd);                                                                     \
    }                                                                                              \
    }

#endif
