/* What counts as a handle. */
#ifndef ICV_HANDLE_H
#define ICV_HANDLE_H

#include "icv_module.h"

namespace icv {

// Null and the open entry points' failure value are not handles: every entry
// point that takes one answers them with EBADF, as iconv(3) does.
inline bool valid_handle(const iconv_state *st) {
    return st != nullptr && st != ICV_OPEN_FAILED;
}

} // namespace icv

#endif
