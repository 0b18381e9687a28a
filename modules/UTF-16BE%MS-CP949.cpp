// The module UTF-16BE%MS-CP949: big-endian UTF-16 text to CP949.
#include "encodings/UTF-16.h"
#include "encodings/cp949_reverse.h"
#include "generic_iconv/module.h"
#include "bulk/to_cp949_run.h"

namespace {
struct binding : icv::static_binding<utf16be_desc_static, cp949_target_desc_static>,
                 to_cp949_run<utf16_plain_reader<true>> {};
} // namespace

ICV_MODULE(utf16be_desc, cp949_target_desc, binding)
