// The module MS-CP949%UCS-4LE: CP949 text to little-endian UCS-4.
#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "bulk/cp949_run.h"
#include "generic_iconv/module.h"

namespace {
struct binding : icv::static_binding<cp949_desc_static, ucs4le_desc_static>,
                 cp949_run<ucs4_plain_writer<true>> {};
} // namespace

ICV_MODULE(cp949_desc, ucs4le_desc, binding)
