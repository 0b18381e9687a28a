/* The step after ours, when the C library loaded it from a shared object.
 *
 * The C library keeps the entry points of such a step in a scrambled form
 * that only it undoes, and its interface gives a step no other way to reach
 * the next one.  Our own step is scrambled the same way, and we know what
 * its entry points really are: from those three pairs the transform is
 * recovered (if it is a rotation of an exclusive or, the form it has on
 * every machine we know of), and the next step's entry points are undone
 * with it only if the results are exactly the exported gconv, gconv_init
 * and gconv_end of one loaded object.  Anything else refuses. */
#ifndef BRIDGE_NEXT_STEP_H
#define BRIDGE_NEXT_STEP_H

#include <gconv.h>

#include <cstdint>
#include <optional>

namespace bridge {

// Where our own gconv, gconv_init and gconv_end really are.
struct entry_points {
    uintptr_t fct, init, end;
};

// x -> rotate_left(x ^ guard, shift), in the width of a pointer.
struct scramble {
    uintptr_t guard;
    unsigned shift;
    uintptr_t undo(uintptr_t stored) const;
};

// The one transform that turns `own` into what `step` stores (its
// __fct, __init_fct and __end_fct), or nothing when none or more than one
// does.
std::optional<scramble> scramble_of(const __gconv_step &step, const entry_points &own);

// The function to call for step + 1 of a step whose data is not the last:
// the stored one for a built-in step (no shared object), the undone one
// for a loaded step when every check holds, else null.  `checked` (null
// for none) is the descriptor's note of the stored value last found good,
// 0 when none was: the lookups that check it (the costly part, some
// hundred nanoseconds) are then made once per descriptor and reset, and the
// transform, which is never kept, is recovered at every call.
__gconv_fct callable_next(const __gconv_step *step, const entry_points &own,
                          uintptr_t *checked = nullptr);

} // namespace bridge

#endif
