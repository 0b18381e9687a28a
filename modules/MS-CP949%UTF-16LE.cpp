// The module MS-CP949%UTF-16LE: CP949 text to little-endian UTF-16.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-16.h"
#include "bulk/cp949_run.h"
#include "generic_iconv/module.h"

namespace {
struct binding : icv::static_binding<cp949_desc_static, utf16le_desc_static>,
                 cp949_run<utf16_plain_writer<false>> {};
} // namespace

ICV_MODULE(cp949_desc, utf16le_desc, binding)
