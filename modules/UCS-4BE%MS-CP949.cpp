// The module UCS-4BE%MS-CP949: big-endian UCS-4 text to CP949.
#include "encodings/UCS-4.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/to_cp949_run.h"

namespace {
struct binding : icv::static_binding<ucs4be_desc_static, cp949_target_desc_static>,
                 to_cp949_run<ucs4_plain_reader<false>> {};
} // namespace

ICV_MODULE(ucs4be_desc, cp949_target_desc, binding)
