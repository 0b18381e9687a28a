#include "gconv_test_support.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "icv_host.h"

namespace {

// One handle per source and behaviour word, opened on first use: opening
// loads the module, which costs far more than a call.
icv_handle *host_handle(int flags, const char *from) {
    struct handles {
        std::map<std::pair<std::string, int>, icv_handle *> by_flags;
        ~handles() {
            for (auto &[key, h] : by_flags)
                icv_close(h);
        }
    };
    static handles open;
    icv_handle *&h = open.by_flags[{from, flags}];
    if (h == nullptr) h = icv_open_in(ICV_TEST_MODULE_DIR, "UCS-4LE", from, flags);
    if (h == nullptr) throw std::runtime_error(icv_last_error());
    return h;
}

} // namespace

call host_decode(const std::string &in, int flags, const char *from) {
    icv_handle *h = host_handle(flags, from);
    std::string out(in.size() * 4 + 64, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = icv_convert(h, &ip, &il, &op, &ol);
    const int err = r == FAIL ? errno : 0;
    // Back to the initial state, as a fresh handle is.
    icv_convert(h, nullptr, nullptr, nullptr, nullptr);
    out.resize(out.size() - ol);
    return {r, err, out, in.size() - il};
}

std::string hex(const std::string &s) {
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        h += b;
    }
    return h;
}
