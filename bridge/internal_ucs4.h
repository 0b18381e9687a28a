/* The C library's pivot form, which its configuration calls INTERNAL: one
 * 4-byte unit per character in the machine's byte order, never a byte-order
 * mark, and every unit a character (U+FEFF included).  The inc is the code
 * point, as for the other Unicode encodings. */
#ifndef BRIDGE_INTERNAL_UCS4_H
#define BRIDGE_INTERNAL_UCS4_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "icv_module.h"

inline constexpr size_t INTERNAL_UNIT = 4;
// The C library never puts a larger value into this form; one that arrives
// anyway is rejected rather than taken for the engine's "no character"
// marker.
inline constexpr uint32_t INTERNAL_MAX = 0x7FFFFFFFu;

int read_internal_char(iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc);
int output_internal_char(iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft);

// For a bulk run (see cp949_run.h): every value is one unit in the
// machine's order, as the output slot writes it.
// One unit, as both the output slot and the bulk run's writer store it.
inline void internal_put(unsigned char *out, uint32_t v) {
    std::memcpy(out, &v, INTERNAL_UNIT);
}

struct internal_plain_writer {
    static constexpr size_t ascii_unit = INTERNAL_UNIT;
    static constexpr bool ascii_big = std::endian::native == std::endian::big;
    static constexpr size_t max_bmp_len = INTERNAL_UNIT;
    static constexpr size_t put_slack = 0;
    static bool ready(const iconv_state *) { return true; }
    static size_t put_bmp(unsigned char *out, uint32_t v) {
        internal_put(out, v);
        return INTERNAL_UNIT;
    }
};

// For the bulk run towards CP949 (see bulk/to_cp949_run.h): every unit is a
// character; those from U+10000 have no code there and are left to the
// reader's own step with the values it rejects.
struct internal_plain_reader {
    static constexpr size_t unit = INTERNAL_UNIT;
    static constexpr bool big = std::endian::native == std::endian::big;
    static constexpr size_t lookahead = INTERNAL_UNIT;
    static constexpr size_t max_len = INTERNAL_UNIT;
    static bool ready(const iconv_state *) { return true; }
    static size_t read_fast(const unsigned char *p, uint32_t *v) {
        uint32_t u;
        std::memcpy(&u, p, INTERNAL_UNIT);
        *v = u < 0x10000 ? u : 0;
        return u < 0x10000 ? INTERNAL_UNIT : 0;
    }
};

namespace {
[[maybe_unused]] constexpr encoding_desc internal_desc_static = ascii_based_desc({
    .init_udata = nullptr, // the byte order is the machine's, nothing to decide
    .read_char = read_internal_char,
    .output_char = output_internal_char,
    .inc_to_ucs4 = identity_inc_to_ucs4,
    .ucs4_to_inc = identity_ucs4_to_inc,
});
} // namespace

#endif
