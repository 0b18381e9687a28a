/* Which bulk run a pair takes.  From MS-CP949, its run that reads blocks of
 * input at a time, storing each character with the target's plain writer,
 * and from WINDOWS-949 and EUC-KR the same run, told which pairs those
 * editions read otherwise; towards MS-CP949, WINDOWS-949 and EUC-KR, the run
 * that reads each character with the source's plain reader and writes it
 * through the target's reverse index; any other pair has none, and the
 * engine's steps convert it. */
#ifndef ICV_BULK_RUN_H
#define ICV_BULK_RUN_H

#include <type_traits>

#include "bulk/cp949_run.h"
#include "bulk/euckr_run.h"
#include "bulk/marked_run.h"
#include "bulk/to_cp949_run.h"
#include "bulk/windows949_run.h"
#include "encodings/EUC-KR.h"
#include "encodings/MS-CP949.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/cp949_reverse.h"
#include "encodings/cp949_utf8.h"
#include "encodings/euckr_target.h"
#include "encodings/windows949_target.h"

namespace icv {

template <const encoding_desc &From, const encoding_desc &To, class Writer, class Reader>
struct bulk_run {};

// Towards a code page, a form read in the order its mark chose (see
// marked_run.h) takes the run of that order through the page's index.
template <const uint16_t *Index> struct towards {
    template <class Reader> using run = to_cp949_run<Reader, Index>;
};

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

template <const encoding_desc &To, class Writer, class Reader>
requires(!std::is_void_v<Writer>) struct bulk_run<euckr_desc_static, To, Writer, Reader>
    : euckr_run<Writer> {
};

template <const encoding_desc &From, class Writer, class Reader>
requires(!std::is_void_v<Reader>) struct bulk_run<From, cp949_target_desc_static, Writer, Reader>
    : either_order_run<Reader, towards<cp949_reverse_index>::template run> {
};

template <const encoding_desc &From, class Writer, class Reader>
requires(
    !std::is_void_v<Reader>) struct bulk_run<From, windows949_target_desc_static, Writer, Reader>
    : either_order_run<Reader, towards<windows949_reverse_index>::template run> {
};

template <const encoding_desc &From, class Writer, class Reader>
requires(!std::is_void_v<Reader>) struct bulk_run<From, euckr_target_desc_static, Writer, Reader>
    : either_order_run<Reader, towards<euckr_reverse_index>::template run> {
};

} // namespace icv

#endif
