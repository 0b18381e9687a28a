#include "WINDOWS-949.h"

extern "C" const encoding_desc windows949_desc = windows949_desc_static;

static_assert(windows949_uda_value(0xC9, 0xA1) == 0xE000 &&
              windows949_uda_value(0xFE, 0xFE) == 0xE0BB);
static_assert(windows949_uda_value(0xC9, 0xA0) == 0 && windows949_uda_value(0xFE, 0xFF) == 0);
static_assert(windows949_uda_code(0xE05D) == 0xC9FE && windows949_uda_code(0xE05E) == 0xFEA1 &&
              windows949_uda_code(0xE0BC) == 0 && windows949_uda_code(0xDFFF) == 0);
static_assert(windows949_changed_value(0xA2E6) == 0x20AC && windows949_changed_value(0xA2E8) == 0);

int windows949_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
    // No code is longer than two bytes here (MS-CP949 maps longer incs in
    // its user-defined rows by their lead byte, an accident of its first
    // table that the later edition does not repeat).
    if (inc > 0xFFFF) return 0;
    uint32_t value = inc;
    if (inc >= 0x80) {
        value = windows949_changed_value(inc);
        if (value == 0 && !windows949_uda_lead(inc >> 8))
            return cp949_inc_to_ucs4(ucs4, ucs4_len, inc);
        if (value == 0) return 0;
    }
    *ucs4 = value;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

int ucs4_to_windows949_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/) {
    const uint32_t value = *ucs4;
    bool none = false;
    uint32_t code = value < 0x80 ? value : windows949_changed_code(value, &none);
    if (code == 0) return 0;
    *inc = code;
    return sizeof(uint32_t);
}
