#include "limits.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void widen_scalar(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        out[4 * i] = in[i];
        out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = 0;
    }
}

} // namespace

#if defined(__SSE2__)
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        auto *o = reinterpret_cast<__m128i *>(out + 4 * i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
    }
    widen_scalar(in + i, n - i, out + 4 * i);
}
#else
void widen_to_units(const unsigned char *in, size_t n, unsigned char *out) {
    widen_scalar(in, n, out);
}
#endif
