/*
 * Gives the WINDOWS-949 target descriptor its linkable definition and its UCS-4 mapping, a lookup
 * in the reverse index.
 */
#include "windows949_target.h"

extern "C" const encoding_desc windows949_target_desc = windows949_target_desc_static;

// Replacing ucs4_to_inc must leave these decoding slots as they were, so the descriptor still
// works as a source.
static_assert(windows949_target_desc_static.read_char == read_cp949_char &&
              windows949_target_desc_static.inc_to_ucs4 == windows949_inc_to_ucs4);

int ucs4_to_windows949_target_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    return inc_through(windows949_reverse_index, inc, ucs4);
}
