/* A transliteration library for the tests, built in variants:
 *   TRANSLIT_OK           keeps the call contract
 *   TRANSLIT_NO_SYMBOL    lacks the "transliterate" entry
 *   TRANSLIT_OUT_OF_RANGE reports lengths outside its 32-byte area
 * `translit_calls` counts the calls, so tests can tell whether the engine
 * asked at all. */
#include <stddef.h>
#include <stdint.h>

__attribute__((visibility("default"))) int translit_calls = 0;

#if defined(TRANSLIT_OK)
__attribute__((visibility("default"))) int transliterate(uint32_t *out, size_t *out_len,
                                                         const uint32_t *in, size_t in_len) {
    ++translit_calls;
    if (in_len < 4) return 0;
    switch (in[0]) {
    case 0xAC00: /* two values the target can write */
        out[0] = 'G';
        out[1] = 'A';
        *out_len = 8;
        return 1;
    case 0xAC01: /* an empty transliteration */ *out_len = 0; return 1;
    case 0x4E00: /* one value */
        out[0] = '1';
        *out_len = 4;
        return 1;
    case 0xAC02: /* the second value has no counterpart either */
        out[0] = 'X';
        out[1] = 0xAC02;
        *out_len = 8;
        return 1;
    case 0x00E9: /* e acute, which CP949 lacks: a plain e */
        out[0] = 'e';
        *out_len = 4;
        return 1;
    case 0x20AC: /* the euro sign, which CP949 lacks: EUR */
        out[0] = 'E';
        out[1] = 'U';
        out[2] = 'R';
        *out_len = 12;
        return 1;
    case 0xAC04: /* the whole area */
        for (int i = 0; i < 8; ++i)
            out[i] = (uint32_t)('a' + i);
        *out_len = 32;
        return 1;
    default: /* declined */ return 0;
    }
}
#elif defined(TRANSLIT_OUT_OF_RANGE)
__attribute__((visibility("default"))) int transliterate(uint32_t *out, size_t *out_len,
                                                         const uint32_t *in, size_t in_len) {
    ++translit_calls;
    if (in_len < 4) return 0;
    for (int i = 0; i < 8; ++i)
        out[i] = 'Z';
    switch (in[0]) {
    case 0xAC00: *out_len = 36; return 1;         /* longer than the area */
    case 0x4E00: *out_len = 6; return 1;          /* not whole values */
    case 0xAC01: return 1;                        /* success without a length */
    case 0xAC02: *out_len = (size_t)-4; return 1; /* absurd */
    default: return 0;
    }
}
#elif defined(TRANSLIT_NO_SYMBOL)
__attribute__((visibility("default"))) int not_transliterate(void) {
    return ++translit_calls;
}
#else
#error "choose a variant"
#endif
