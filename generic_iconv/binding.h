/* How the engine finds the two encodings of a handle.
 *
 * `dynamic_binding` reads the descriptors from the state at run time and
 * works for any pair.  `static_binding` names two descriptors known at
 * compile time, so that the compiler calls (and may inline) their slots
 * directly and drops the steps whose slots are null.  Both produce the same
 * bytes, results and errno for every input; a module uses the static one for
 * its own pair and the dynamic one for anything else.
 *
 * A binding may also offer a bulk run,
 *     static void run(iconv_state *, in_cursor &in, out_cursor &out);
 * which converts characters for as long as each one would take the plain path
 * (read, map, map, write) and gives exactly the bytes that path gives.  It
 * stops before anything else; the engine then takes one step and tries again.
 */
#ifndef ICV_BINDING_H
#define ICV_BINDING_H

#include <cstddef>

#include "core/cursor.h"
#include "icv_module.h"

namespace icv {

struct dynamic_binding {
    static constexpr bool wide_possible = true;
    static const encoding_desc &src(const iconv_state *st) { return *st->from_enc; }
    static const encoding_desc &dst(const iconv_state *st) { return *st->to_enc; }
};

// The wide-character slots are left to the dynamic binding: a state that asks
// for them is never given to a static one.
template <const encoding_desc &From, const encoding_desc &To> struct static_binding {
    static constexpr bool wide_possible = false;
    static constexpr const encoding_desc &src(const iconv_state *) { return From; }
    static constexpr const encoding_desc &dst(const iconv_state *) { return To; }
};

template <class B>
concept has_bulk_run = requires(iconv_state *st, in_cursor &in, out_cursor &out) {
    B::run(st, in, out);
};

} // namespace icv

#endif
