#include "bridge/step_chain.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bridge/next_step.h"

// Our own entry points (gconv_entry.cpp), whose scrambled forms in our step
// tell how the C library scrambles the next one.
extern "C" {
int gconv_init(__gconv_step *step);
void gconv_end(__gconv_step *step);
int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
          int do_flush, int consume_incomplete);
}

namespace bridge {
namespace {

bool is_last(const chain &c) {
    return (c.data->__flags & __GCONV_IS_LAST) != 0;
}

// The function of the step after ours, or null when it cannot be called
// soundly (see next_step.h): a conversion through it is then refused with
// the one status that iconv(3) reports as an unusable descriptor (EBADF).
// The descriptor's note of the checked next step is kept in the state of
// our step's data, which a step of ours with a next one has no other use
// for (only a form with a byte-order mark keeps a state, and it is last);
// the end-of-input and reset calls clear it.
__gconv_fct next_function(const chain &c) {
    static_assert(std::is_same_v<decltype(&gconv), __gconv_fct>);
    static_assert(sizeof *c.data->__statep >= sizeof(uintptr_t));
    const entry_points own{reinterpret_cast<uintptr_t>(&gconv),
                           reinterpret_cast<uintptr_t>(&gconv_init),
                           reinterpret_cast<uintptr_t>(&gconv_end)};
    uintptr_t checked;
    std::memcpy(&checked, c.data->__statep, sizeof checked);
    const __gconv_fct next = callable_next(c.step, own, &checked);
    std::memcpy(c.data->__statep, &checked, sizeof checked);
    return next;
}

int call_next(const chain &c, __gconv_fct fct, const unsigned char **in, const unsigned char *inend,
              int do_flush) {
    return fct(c.step + 1, c.data + 1, in, inend, nullptr, c.irreversible, do_flush,
               c.consume_incomplete);
}

// Skipped input makes a call that took everything report illegal input, as
// the C library's own converters do under //IGNORE: iconv(3) then returns
// -1 with EILSEQ after converting all the rest.
int reported(int status, bool skipped) {
    return status == __GCONV_EMPTY_INPUT && skipped ? __GCONV_ILLEGAL_INPUT : status;
}

} // namespace

int flush(const chain &c, int do_flush) {
    std::memset(c.data->__statep, 0, sizeof *c.data->__statep);
    if (is_last(c)) return __GCONV_OK;
    const __gconv_fct next = next_function(c);
    if (next == nullptr) return __GCONV_ILLEGAL_DESCRIPTOR;
    return call_next(c, next, nullptr, nullptr, do_flush);
}

int convert_and_pass(const chain &c, const direction &d, const unsigned char **inptrp,
                     const unsigned char *inend, unsigned char **outbufstart) {
    const int flags = c.data->__flags;
    unsigned char *const start = outbufstart != nullptr ? *outbufstart : c.data->__outbuf;
    unsigned char *const end = c.data->__outbufend;
    bool skipped = false;
    const __gconv_fct next = is_last(c) || outbufstart != nullptr ? nullptr : next_function(c);
    if (!is_last(c) && outbufstart == nullptr && next == nullptr) return __GCONV_ILLEGAL_DESCRIPTOR;
    for (;;) {
        const unsigned char *const round_in = *inptrp;
        unsigned char *out = start;
        tally t{0, false};
        int status = d.convert(inptrp, inend, &out, end, flags, &t);
        skipped = skipped || t.skipped;
        ++c.data->__invocation_counter;
        if (outbufstart != nullptr || is_last(c)) {
            // Output for the caller itself: nothing is passed on.
            if (outbufstart != nullptr)
                *outbufstart = out;
            else
                c.data->__outbuf = out;
            *c.irreversible += t.irreversible;
            return reported(status, skipped);
        }
        if (out > start) {
            const unsigned char *taken = start;
            int next_status = call_next(c, next, &taken, out, 0);
            if (next_status != __GCONV_EMPTY_INPUT) {
                if (taken != out) {
                    // Convert again exactly as far as the next step got:
                    // the same input gives the same output, so the input
                    // ends where its output was taken.
                    *inptrp = round_in;
                    unsigned char *redo = start;
                    t = {0, false};
                    d.convert(inptrp, inend, &redo, const_cast<unsigned char *>(taken), flags, &t);
                }
                *c.irreversible += t.irreversible;
                return next_status;
            }
        }
        *c.irreversible += t.irreversible;
        // A full buffer that the next step emptied: go on with the rest.
        if (status != __GCONV_FULL_OUTPUT || out == start) return reported(status, skipped);
    }
}

} // namespace bridge
