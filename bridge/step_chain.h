/* Where this step sits in the C library's chain of steps, and how its
 * output reaches the next one. */
#ifndef BRIDGE_STEP_CHAIN_H
#define BRIDGE_STEP_CHAIN_H

#include <gconv.h>

#include <cstddef>

#include "bridge/directions.h"

namespace bridge {

struct chain {
    __gconv_step *step;
    __gconv_step_data *data;
    size_t *irreversible;
    int consume_incomplete;
};

// Clears the per-conversion state and passes the flush down the chain.
int flush(const chain &c, int do_flush);

// Converts the input and, unless this step is the last, hands the output
// on, taking back the input whose output the next step did not take.
int convert_and_pass(const chain &c, const direction &d, const unsigned char **inptrp,
                     const unsigned char *inend, unsigned char **outbufstart);

} // namespace bridge

#endif
