/* The C library's Unicode forms that begin with a byte-order mark (UTF-16,
 * UTF-32, UNICODE), and UTF-32LE, as direct decoding steps: each is the
 * step to the same form without the mark, with the mark the C library
 * writes, so that it picks one step over a chain through one of its
 * modules. */
#ifndef BRIDGE_BOM_FORMS_H
#define BRIDGE_BOM_FORMS_H

#include <gconv.h>

#include "bridge/directions.h"
#include "bridge/step_chain.h"

namespace bridge {

// The direction between the two names among these forms, or null.
const direction *find_marked_direction(const char *from, const char *to);

// convert_and_pass for a direction with a mark, which goes before the
// first character written since the descriptor was opened or reset; a call
// that writes no character writes no mark either, unless it stops for room.
int convert_after_mark(const chain &c, const direction &d, const unsigned char **inptrp,
                       const unsigned char *inend, unsigned char **outbufstart);

} // namespace bridge

#endif
