/* Which bulk run a pair takes.  From MS-CP949, its run that reads blocks of
 * input at a time, storing each character with the target's plain writer,
 * and from WINDOWS-949 the same run, told which pairs that edition reads
 * otherwise; towards MS-CP949, the run that reads each character with the
 * source's plain reader and writes it through the reverse index; any other
 * pair has none, and the engine's steps convert it.  (Towards WINDOWS-949
 * the reverse index would give MS-CP949's codes for the user-defined rows,
 * so that pair has none either.) */
#ifndef ICV_BULK_RUN_H
#define ICV_BULK_RUN_H

#include <type_traits>

#include "bulk/cp949_run.h"
#include "bulk/marked_run.h"
#include "bulk/to_cp949_run.h"
#include "bulk/windows949_run.h"
#include "encodings/MS-CP949.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/cp949_reverse.h"
#include "encodings/cp949_utf8.h"

namespace icv {

template <const encoding_desc &From, const encoding_desc &To, class Writer, class Reader>
struct bulk_run {};

// Towards MS-CP949 a form read in the order its mark chose (see marked_run.h)
// takes the run of that order.
template <class Reader> using to_cp949_run_of = to_cp949_run<Reader>;

// A run needs a Unicode form on the other side (a code page to itself has
// none: the steps validate it).
template <const encoding_desc &To, class Writer, class Reader>
requires(!std::is_void_v<Writer>) struct bulk_run<cp949_desc_static, To, Writer, Reader>
    : cp949_run<cp949_writer<Writer>> {
};

template <const encoding_desc &To, class Writer, class Reader>
requires(!std::is_void_v<Writer>) struct bulk_run<windows949_desc_static, To, Writer, Reader>
    : windows949_run<Writer> {
};

template <const encoding_desc &From, class Writer, class Reader>
requires(!std::is_void_v<Reader>) struct bulk_run<From, cp949_target_desc_static, Writer, Reader>
    : either_order_run<Reader, to_cp949_run_of> {
};

} // namespace icv

#endif
