/* What the entry layer needs from the module's own source. */
#ifndef ICONV_COMMON_IMPL_H
#define ICONV_COMMON_IMPL_H

#include "generic_iconv.h"

/* Converts through the handle; the module may bind its own pair statically
 * and fall back to _generic_iconv for any other. */
size_t icv_module_iconv(iconv_state *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft);

extern "C" ICV_EXPORT iconv_state *_icv_open(void);

#endif
