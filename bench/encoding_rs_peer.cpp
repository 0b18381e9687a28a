// encoding_rs (bench/encoding_rs/lib.rs) driven as the others are: the
// input handed over `chunk` bytes at a time, `room` bytes of output per
// call, a character cut at a piece's end going with the next piece.
#include <algorithm>
#include <cstring>

#include "peers.h"

extern "C" {
struct icv_encrs;
icv_encrs *icv_encrs_open();
void icv_encrs_close(icv_encrs *c);
int icv_encrs_encode(icv_encrs *c, bool utf16, const unsigned char *in, size_t in_len, size_t *read,
                     unsigned char *out, size_t out_len, size_t *written, bool last);
}

namespace {

class encrs_conv final : public converter {
  public:
    explicit encrs_conv(bool utf16) : c_(icv_encrs_open()), utf16_(utf16) {}
    ~encrs_conv() override { icv_encrs_close(c_); }
    encrs_conv(const encrs_conv &) = delete;
    encrs_conv &operator=(const encrs_conv &) = delete;

    bool convert(std::string_view in, size_t chunk, unsigned char *out, size_t room,
                 const sink &s) override {
        const auto *p = reinterpret_cast<const unsigned char *>(in.data());
        const auto *const end = p + in.size();
        // `len` is measured afresh from `p` on each turn, so bytes a call leaves unread head the
        // next piece: with `chunk` 4, a call that reads 3 makes the next start at byte 3. Empty
        // input still gets one call, with `last` set.
        for (;;) {
            const size_t len = std::min(chunk, static_cast<size_t>(end - p));
            const bool last = p + len == end;
            size_t read = 0, written = 0;
            const int r = icv_encrs_encode(c_, utf16_, p, len, &read, out, room, &written, last);
            // Comes before the test of `r`, so the sink also gets what was written ahead of a
            // rejection.
            s.take(s.ctx, out, written);
            p += read;
            if (r < 0) return false;
            if (r == 0 && last) return p == end;
            // Nothing read and nothing written: the next call would get the same arguments, and
            // the loop might not end.
            if (read == 0 && written == 0) return false;
        }
    }
    // `last` is false and there is no second call, so any input left unread makes this false.
    bool one(std::string_view in, unsigned char *out, size_t room, size_t *produced) override {
        size_t read = 0;
        const int r =
            icv_encrs_encode(c_, utf16_, reinterpret_cast<const unsigned char *>(in.data()),
                             in.size(), &read, out, room, produced, false);
        return r == 0 && read == in.size();
    }

  private:
    icv_encrs *c_;
    bool utf16_;
};

} // namespace

// Null for any pair but UTF-8 or UTF-16LE to CP949, the names matched exactly, case included.
converter_ptr open_encoding_rs(const char *to, const char *from) {
    if (std::strcmp(to, "CP949") != 0) return nullptr;
    if (std::strcmp(from, "UTF-8") == 0) return std::make_unique<encrs_conv>(false);
    if (std::strcmp(from, "UTF-16LE") == 0) return std::make_unique<encrs_conv>(true);
    return nullptr;
}
