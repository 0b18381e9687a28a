/* The bulk run from WINDOWS-949: MS-CP949's run over MS-CP949's data, told
 * that the characters WINDOWS-949 reads otherwise are not plain.  Of those,
 * the codes the later edition added have no character in MS-CP949's data
 * and are not plain there already; the user-defined rows are, and are left
 * to the step here by their lead bytes.  The step then reads them with
 * WINDOWS-949's own mapping. */
#ifndef WINDOWS949_RUN_H
#define WINDOWS949_RUN_H

#include <cstdint>

#include "bulk/cp949_run.h"
#include "encodings/WINDOWS-949.h"
#include "encodings/cp949_utf8.h"

template <class Writer> struct windows949_edition : Writer {
    static constexpr bool lead_differs(uint32_t first) { return windows949_uda_lead(first); }
};

template <class Writer> using windows949_run = cp949_run<windows949_edition<cp949_writer<Writer>>>;

#endif
