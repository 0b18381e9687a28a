// --report=json: one JSON object a line for each input, for a program that
// drives icvconv (a batch scheduler, GNU parallel, a Dask or Spark worker)
// to collect without parsing messages.  Names are bytes, not always UTF-8:
// a byte outside ASCII that is not part of well-formed UTF-8 is written as
// \u00XX of its value, so that the line stays valid JSON.
#include "parallel.h"

#include <cstdio>
#include <cstring>

namespace icvconv {

namespace {

// The length of the well-formed UTF-8 character at p, 0 if none.
size_t utf8_char(const unsigned char *p, size_t n) {
    const size_t len = p[0] >= 0xF0 && p[0] <= 0xF4   ? 4
                       : p[0] >= 0xE0                 ? 3
                       : p[0] >= 0xC2 && p[0] <= 0xDF ? 2
                                                      : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    const uint32_t two = (uint32_t{p[0]} << 8) | p[1];
    if ((len == 3 && (two < 0xE0A0 || (two >= 0xEDA0 && two < 0xEE00))) ||
        (len == 4 && (two < 0xF090 || two >= 0xF490)))
        return 0;
    return len;
}

std::string quoted(const std::string &s) {
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (size_t len = c >= 0x80 ? utf8_char(p + i, s.size() - i) : 0; len != 0) {
            out.append(s, i, len);
            i += len;
            continue;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        }
        ++i;
    }
    return out + "\"";
}

std::string number_or_null(uint64_t n) {
    return n == 0 ? "null" : std::to_string(n);
}

std::string error_object(const Outcome &out) {
    if (!out.stop.known && out.first_message.empty()) return "null";
    std::string e = "{\"message\":" +
                    (out.first_message.empty() ? std::string("null") : quoted(out.first_message));
    if (out.stop.known)
        e += ",\"offset\":" + std::to_string(out.stop.offset) +
             ",\"line\":" + number_or_null(out.stop.line) +
             ",\"column\":" + number_or_null(out.stop.column);
    return e + "}";
}

} // namespace

std::string json_line(const Job &job, const char *status, const Outcome &out) {
    std::string line = "{\"file\":" + quoted(job.is_stdin ? "-" : job.name);
    if (job.target != job.name) line += ",\"output\":" + quoted(job.target);
    line += std::string(",\"status\":\"") + status + "\",\"bytes\":" + std::to_string(out.bytes) +
            ",\"illegal\":" + std::to_string(out.illegal) +
            ",\"non_identical\":" + std::to_string(out.non_id) + ",\"error\":" + error_object(out);
    return line + "}\n";
}

bool JsonReport::flush() {
    if (w_.flush()) return true;
    message("write error on standard output: %s", std::strerror(w_.error()));
    return false;
}

} // namespace icvconv
