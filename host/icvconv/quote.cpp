// File names as messages and reports show them.  A name is the user's, and
// may hold any byte but '/' and NUL: a newline would split a --check line
// in two, an escape sequence would reach the terminal.  Such names are
// quoted as ls and the GNU tools quote them for a shell, 'a'$'\n''b'; all
// others are shown as they are.
#include "icvconv.h"

#include <cstdio>

namespace icvconv {

namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The escape of a control byte inside $'...'.
std::string escaped(unsigned char c) {
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        return octal;
    }
    }
}

} // namespace

std::string quoted_name(std::string_view name) {
    bool control = false;
    for (char c : name)
        control = control || is_control(static_cast<unsigned char>(c));
    if (!control) return std::string(name);
    // Quoted runs and $'...' runs take turns, a quoted one first even when
    // it is empty, as ls writes them.
    std::string out = is_control(static_cast<unsigned char>(name[0])) ? "''" : "";
    size_t i = 0;
    while (i < name.size()) {
        if (is_control(static_cast<unsigned char>(name[i]))) {
            out += "$'";
            for (; i < name.size() && is_control(static_cast<unsigned char>(name[i])); ++i)
                out += escaped(static_cast<unsigned char>(name[i]));
        } else {
            out += '\'';
            for (; i < name.size() && !is_control(static_cast<unsigned char>(name[i])); ++i)
                out += name[i] == '\'' ? std::string("'\\''") : std::string(1, name[i]);
        }
        out += '\'';
    }
    return out;
}

} // namespace icvconv
