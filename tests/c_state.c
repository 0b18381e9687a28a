/* The records as a C host or module would use them: a state pairing UCS-4LE
 * with itself, built and driven from C. */
#include <stdlib.h>
#include <string.h>

#include "icv_module.h"

/* Exported by the module, like every descriptor it converts with. */
extern const encoding_desc ucs4le_desc;

/* Converts `in` (UCS-4LE) through a fresh state; returns the bytes written,
 * or -1 when the conversion fails. */
long c_ucs4_roundtrip(const unsigned char *in, size_t len, unsigned char *out, size_t room) {
    iconv_state *st = calloc(1, sizeof *st);
    if (st == NULL) return -1;
    st->from_enc = &ucs4le_desc;
    st->to_enc = &ucs4le_desc;
    long result = -1;
    if (_generic_iconv_open(st)) {
        char *ip = (char *)in, *op = (char *)out;
        size_t il = len, ol = room;
        if (_generic_iconv(st, &ip, &il, &op, &ol) != (size_t)-1 && il == 0)
            result = (long)(room - ol);
    }
    _generic_iconv_close(st);
    free(st);
    return result;
}
