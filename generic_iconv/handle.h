/* What counts as a handle. */
#ifndef ICV_HANDLE_H
#define ICV_HANDLE_H

#include "icv_module.h"

namespace icv {

// Null is no handle: the entry points that take one answer it with EBADF.
inline bool valid_handle(const iconv_state *st) {
    return st != nullptr;
}

} // namespace icv

#endif
