// The module MS-CP949%UTF-8: CP949 text to UTF-8.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "bulk/cp949_run.h"
#include "encodings/cp949_utf8.h"
#include "generic_iconv/module.h"

namespace {
struct binding : icv::static_binding<cp949_desc_static, utf8_desc_static>,
                 cp949_run<cp949_utf8_writer> {};
} // namespace

ICV_MODULE(cp949_desc, utf8_desc, binding)
