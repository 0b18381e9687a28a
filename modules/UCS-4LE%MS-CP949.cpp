// The module UCS-4LE%MS-CP949: little-endian UCS-4 text to CP949.
#include "encodings/UCS-4.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/plain_run.h"

namespace {
struct binding : icv::static_binding<ucs4le_desc_static, cp949_target_desc_static>,
                 icv::plain_run<ucs4le_desc_static, cp949_target_desc_static> {};
} // namespace

ICV_MODULE(ucs4le_desc, cp949_target_desc, binding)
