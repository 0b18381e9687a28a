/* What the stand-in modules share: how they export their entry points, and
 * the state a handle of theirs holds. */
#ifndef FAKE_STATE_H
#define FAKE_STATE_H

#include <errno.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

struct fake_state {
    int flags;
};

/* A new state with the behaviour word `flags`, or (void *)-1 with ENOMEM, as
 * a module's open entry points fail. */
static inline void *fake_state_new(int flags) {
    struct fake_state *st = malloc(sizeof *st);
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->flags = flags;
    return st;
}

#endif
