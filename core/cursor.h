/* The two positions a conversion call moves: where the caller's input and
 * output stand.  The engine, the bulk runs and the C library bridge all move
 * them by whole characters only, so that after any stop they describe
 * exactly what was consumed and written. */
#ifndef ICV_CURSOR_H
#define ICV_CURSOR_H

#include <cstddef>

namespace icv {

// The caller's output position, moved only by whole characters.
struct out_cursor {
    unsigned char *ptr;
    size_t left;
};

// The caller's input position, moved only past characters whose output has
// been written.
struct in_cursor {
    const unsigned char *ptr;
    size_t left;
    void advance(size_t n) {
        ptr += n;
        left -= n;
    }
};

} // namespace icv

#endif
