// The C library's converter, used by the tests as an independent peer.
#ifndef ICV_TEST_PEER_ICONV_H
#define ICV_TEST_PEER_ICONV_H

#include <optional>
#include <string>

// Converts all of `in` with iconv(3), ending with the end-of-input call;
// nothing when glibc rejects the input.  Throws when glibc lacks the pair.
std::optional<std::string> peer_convert(const char *to, const char *from, const std::string &in);

#endif
