/* Which bulk run a pair takes.  From MS-CP949, its run that reads blocks of
 * input at a time, storing each character with the target's plain writer;
 * towards MS-CP949, the run that reads each character with the source's
 * plain reader and writes it through the reverse index; any other pair has
 * none, and the engine's steps convert it. */
#ifndef ICV_BULK_RUN_H
#define ICV_BULK_RUN_H

#include "bulk/cp949_run.h"
#include "bulk/to_cp949_run.h"
#include "encodings/MS-CP949.h"
#include "encodings/cp949_reverse.h"
#include "encodings/cp949_utf8.h"

namespace icv {

template <const encoding_desc &From, const encoding_desc &To, class Writer, class Reader>
struct bulk_run {};

template <const encoding_desc &To, class Writer, class Reader>
struct bulk_run<cp949_desc_static, To, Writer, Reader> : cp949_run<cp949_writer<Writer>> {};

template <const encoding_desc &From, class Writer, class Reader>
struct bulk_run<From, cp949_target_desc_static, Writer, Reader> : to_cp949_run<Reader> {};

} // namespace icv

#endif
