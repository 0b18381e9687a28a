// ICU's any-to-any route, ucnv_convertEx from the source converter to the
// target's, with a pivot buffer of our own so that ICU's internal 1 KiB
// default does not cut the work into small pieces.  It stops at the first
// illegal sequence like the other converters, so that no substitution can
// hide a difference.
#include <unicode/ucnv.h>

#include <vector>

#include "peers.h"

namespace {

// Counted in UChars of two bytes each, so every converter holds 32 KiB of pivot.
constexpr int32_t pivot_uchars = 16 * 1024;

UConverter *open_stopping(const char *name) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open(name, &err);
    if (U_FAILURE(err)) die(std::string("ucnv_open(\"") + name + "\"): " + u_errorName(err));
    // Both directions are set because the same function opens the source and the target: the first
    // callback matters for src_, the second for dst_.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) die(std::string("cannot set ICU callbacks: ") + u_errorName(err));
    return c;
}

class icu_conv final : public converter {
  public:
    icu_conv(const char *to, const char *from)
        : src_(open_stopping(from)), dst_(open_stopping(to)), pivot_(pivot_uchars) {}
    ~icu_conv() override {
        ucnv_close(src_);
        ucnv_close(dst_);
    }
    // A copy would close the same two ICU handles a second time.
    icu_conv(const icu_conv &) = delete;
    icu_conv &operator=(const icu_conv &) = delete;

    bool convert(std::string_view in, size_t chunk, unsigned char *out, size_t room,
                 const sink &s) override {
        const char *p = in.data();
        const char *const end = p + in.size();
        UChar *ps = pivot_.data(), *pt = pivot_.data();
        // True for the first call only: a later reset would drop pivot text not yet written and
        // the start of a character split between two chunks.
        UBool reset = true;
        for (;;) {
            const char *limit = p + std::min(chunk, static_cast<size_t>(end - p));
            // Passed as the flush flag, so a character cut short by the end of the input becomes
            // an error instead of waiting for more bytes. With 10000 bytes in chunks of 4096, it
            // is first true once p has reached 8192.
            const bool last = limit == end;
            char *t = reinterpret_cast<char *>(out);
            UErrorCode err = U_ZERO_ERROR;
            ucnv_convertEx(dst_, src_, &t, t + room, &p, limit, pivot_.data(), &ps, &pt,
                           pivot_.data() + pivot_uchars, reset, last, &err);
            reset = false;
            // Taken before the status is looked at, so the output written ahead of an error or a
            // full buffer still reaches the sink.
            s.take(s.ctx, out, static_cast<size_t>(t - reinterpret_cast<char *>(out)));
            // An overflow also counts as a failure for U_FAILURE, so it has to be tested first.
            // The next round starts again at the front of `out`, while p, ps and pt keep their
            // places.
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(err)) return false;
            if (last && p == end) return true;
        }
    }
    bool one(std::string_view in, unsigned char *out, size_t room, size_t *produced) override {
        const char *p = in.data();
        UChar *ps = pivot_.data(), *pt = pivot_.data();
        char *t = reinterpret_cast<char *>(out);
        UErrorCode err = U_ZERO_ERROR;
        ucnv_convertEx(dst_, src_, &t, t + room, &p, p + in.size(), pivot_.data(), &ps, &pt,
                       pivot_.data() + pivot_uchars, false, false, &err);
        *produced = static_cast<size_t>(t - reinterpret_cast<char *>(out));
        // Input that does not fit in `room` fails here through the overflow status, with *produced
        // still telling how much was written.
        return U_SUCCESS(err) && p == in.data() + in.size();
    }

  private:
    UConverter *src_, *dst_;
    std::vector<UChar> pivot_;
};

} // namespace

converter_ptr open_icu(const char *to, const char *from) {
    return std::make_unique<icu_conv>(to, from);
}
