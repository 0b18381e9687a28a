// The module UTF-8%MS-CP949: UTF-8 text to CP949.
#include "encodings/UTF-8.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/to_cp949_run.h"

namespace {
struct binding : icv::static_binding<utf8_desc_static, cp949_target_desc_static>,
                 to_cp949_run<utf8_plain_reader> {};
} // namespace

ICV_MODULE(utf8_desc, cp949_target_desc, binding)
