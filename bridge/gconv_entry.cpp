// The three functions the C library looks up in a conversion module.  The
// step record is shared by every descriptor that uses it, so it holds only
// the constant direction; a conversion keeps nothing of its own between
// calls (both encodings are stateless, and the C library's caller keeps a
// character cut short by the end of a buffer).
#include <gconv.h>

#include <cerrno>
#include <cstring>

#include "bridge/bom_forms.h"
#include "bridge/directions.h"
#include "bridge/step_chain.h"

#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

BRIDGE_EXPORT int gconv_init(__gconv_step *step) {
    const bridge::direction *d = bridge::find_direction(step->__from_name, step->__to_name);
    if (d == nullptr) return __GCONV_NOCONV;
    step->__data = const_cast<bridge::direction *>(d);
    step->__min_needed_from = d->min_needed_from;
    step->__max_needed_from = d->max_needed_from;
    step->__min_needed_to = d->min_needed_to;
    step->__max_needed_to = d->max_needed_to;
    step->__stateful = 0;
    return __GCONV_OK;
}

BRIDGE_EXPORT void gconv_end(__gconv_step *step) {
    step->__data = nullptr;
}

BRIDGE_EXPORT int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                        const unsigned char *inend, unsigned char **outbufstart,
                        size_t *irreversible, int do_flush, int consume_incomplete) {
    // The engine reports through errno as well; the program's errno is not
    // ours to change.
    const int saved_errno = errno;
    const auto *d = static_cast<const bridge::direction *>(step->__data);
    bridge::chain c{step, data, irreversible, consume_incomplete};
    int status = do_flush          ? bridge::flush(c, do_flush)
                 : d->mark.empty() ? bridge::convert_and_pass(c, *d, inptrp, inend, outbufstart)
                                   : bridge::convert_after_mark(c, *d, inptrp, inend, outbufstart);
    errno = saved_errno;
    return status;
}
