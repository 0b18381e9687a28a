/* Which bulk run a pair takes.  A source with a run of its own (MS-CP949,
 * which reads blocks of input at a time, and WINDOWS-949 on the same run)
 * takes it, storing each character
 * with the target's plain writer; any other pair runs on its own slots
 * (plain_run). */
#ifndef ICV_BULK_RUN_H
#define ICV_BULK_RUN_H

#include "bulk/cp949_run.h"
#include "bulk/plain_run.h"
#include "bulk/windows949_run.h"
#include "encodings/MS-CP949.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/cp949_utf8.h"

namespace icv {

template <const encoding_desc &From, const encoding_desc &To, class Writer>
struct bulk_run : plain_run<From, To> {};

template <const encoding_desc &To, class Writer>
struct bulk_run<cp949_desc_static, To, Writer> : cp949_run<cp949_writer<Writer>> {};

template <const encoding_desc &To, class Writer>
struct bulk_run<windows949_desc_static, To, Writer> : windows949_run<Writer> {};

} // namespace icv

#endif
