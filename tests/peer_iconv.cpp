/*
 * Runs one whole string through a descriptor opened and closed within the call.
 */
#include "peer_iconv.h"

#include <iconv.h>

#include <stdexcept>

std::optional<std::string> peer_convert(const char *to, const char *from, const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("glibc iconv_open failed");
    // Fixed room, 28 bytes for 3 of input; running out also returns nothing.
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Writes out any state still held in the descriptor.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::nullopt;
    // `ol` counts unused bytes.
    out.resize(out.size() - ol);
    return out;
}
