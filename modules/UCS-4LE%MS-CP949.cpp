// The module UCS-4LE%MS-CP949: little-endian UCS-4 text to CP949.
#include "encodings/UCS-4.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/to_cp949_run.h"

namespace {
struct binding : icv::static_binding<ucs4le_desc_static, cp949_target_desc_static>,
                 to_cp949_run<ucs4_plain_reader<true>> {};
} // namespace

ICV_MODULE(ucs4le_desc, cp949_target_desc, binding)
