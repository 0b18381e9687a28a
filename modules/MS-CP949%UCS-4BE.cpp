// The module MS-CP949%UCS-4BE: CP949 text to big-endian UCS-4.
#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "bulk/cp949_run.h"
#include "generic_iconv/module.h"

namespace {
struct binding : icv::static_binding<cp949_desc_static, ucs4be_desc_static>,
                 cp949_run<ucs4_plain_writer<false>> {};
} // namespace

ICV_MODULE(cp949_desc, ucs4be_desc, binding)
