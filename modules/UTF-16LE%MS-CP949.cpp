// The module UTF-16LE%MS-CP949: little-endian UTF-16 text to CP949.
#include "encodings/UTF-16.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/to_cp949_run.h"

namespace {
struct binding : icv::static_binding<utf16le_desc_static, cp949_target_desc_static>,
                 to_cp949_run<utf16_plain_reader<false>> {};
} // namespace

ICV_MODULE(utf16le_desc, cp949_target_desc, binding)
