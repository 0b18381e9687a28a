/* Where the bulk runs store past the caches. */
#ifndef PAST_CACHES_H
#define PAST_CACHES_H

#include <cstddef>

// Bytes of output still to come from which a run of ASCII is stored past the
// caches, where the level can: the output is then more than they hold, and
// writing it through them costs a read of every line first.
inline constexpr size_t stream_from = size_t{4} << 20;

#endif
