/*
 * Drives the C library's iconv(3) as a `converter`: each object owns one descriptor from
 * construction to destruction, and hands its calls to the iconv-style helpers with `iconv` as the
 * function to use.
 */
#include <iconv.h>

#include "iconv_style.h"
#include "peers.h"

namespace {

const iconv_t bad_iconv = reinterpret_cast<iconv_t>(-1);

// Ends the process on failure, so a constructed `glibc_conv` holds an open descriptor.
iconv_t open_or_die(const char *to, const char *from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == bad_iconv) die(std::string("iconv_open(\"") + to + "\", \"" + from + "\") failed");
    return cd;
}

class glibc_conv final : public converter {
  public:
    glibc_conv(const char *to, const char *from) : cd_(open_or_die(to, from)) {}
    ~glibc_conv() override { iconv_close(cd_); }
    glibc_conv(const glibc_conv &) = delete;
    glibc_conv &operator=(const glibc_conv &) = delete;

    bool convert(std::string_view in, size_t chunk, unsigned char *out, size_t room,
                 const sink &s) override {
        return iconv_style_convert(iconv, cd_, in, chunk, out, room, s);
    }
    bool one(std::string_view in, unsigned char *out, size_t room, size_t *produced) override {
        return iconv_style_one(iconv, cd_, in, out, room, produced);
    }

  private:
    iconv_t cd_;
};

} // namespace

converter_ptr open_glibc(const char *to, const char *from) {
    return std::make_unique<glibc_conv>(to, from);
}

// Opens a descriptor per call, so no conversion state carries over; rejected input gives nothing,
// a pair that cannot be opened ends the process.
std::optional<std::string> glibc_recode(const char *to, const char *from, std::string_view in) {
    glibc_conv c(to, from);
    return convert_to_string(c, in);
}
