/*
 * Works out the expected result of a conversion by walking the input from one character to the
 * next. At each position a complete hex form is tried first, then the oracle's next character,
 * which is written, handled by the behaviour word as illegal, or found cut short. The positions
 * visited are recorded as the walk goes, because a cut-short end looks back through them for
 * characters that restoration would hold.
 */
#include <string>
#include "reference_model.h"

#include <cerrno>
#include <sstream>

#include "cp949_oracle.h"

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

size_t form_match(const bytes &in, size_t at, size_t end, int flags) {
    const char *prefix = nullptr;
    if ((flags & RESTORE_HEX_ILLEGAL) && in[at] == 'I') prefix = "IL--";
    if ((flags & RESTORE_HEX_NON_ID) && in[at] == 'N') prefix = "NI--";
    if (prefix == nullptr) return 0;
    size_t k = 0;
    // The count stops at the first disagreement or at the end: "IL--8G" gives 5, and "IL-" at the
    // end gives 3.
    for (; k < 6 && at + k < end; ++k) {
        const unsigned char c = in[at + k];
        if (k < 4 ? c != static_cast<unsigned char>(prefix[k]) : hex_value(c) < 0) break;
    }
    return k;
}

namespace {

// Illegal input under the behaviour word: false when it stops the call.
bool replace_illegal(const unsigned char *seq, size_t len, int flags, const char_writer &write,
                     bytes &out) {
    if (flags & DISCARD_ILLEGAL) return true;
    if (flags & REPLACE_ILLEGAL) {
        write(out, '?');
        return true;
    }
    if (!(flags & HEX_ILLEGAL)) return false;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < len; ++i)
        for (char c : {'I', 'L', '-', '-', digits[seq[i] >> 4], digits[seq[i] & 15]})
            write(out, static_cast<unsigned char>(c));
    return true;
}

// The characters just before a cut-short one at `pos` that are the start
// of a possible form: restoration holds them back (consumed, not written)
// for the rest of the character to decide.  Each is one ASCII character.
size_t held_before_cut(const bytes &in, const model_result &m, size_t pos, int flags) {
    // Six bytes would be a whole form, so at most five are held, and the earliest start wins. The
    // tried mark rules out the second byte of a pair, which can itself be 'I' or 'N'.
    for (size_t s = pos > 5 ? pos - 5 : 0; s < pos; ++s)
        if (m.tried[s] && form_match(in, s, pos, flags) == pos - s) return pos - s;
    return 0;
}

} // namespace

std::string describe(const bytes &in, int flags) {
    std::ostringstream s;
    s << "flags 0x" << std::hex << flags << " input [" << hex(in) << "]";
    return s.str();
}

model_result model(const bytes &in, int flags, const char_writer &target_write,
                   cp949_oracle::edition from, const bytes &start) {
    model_result m;
    // Where the first character written began: the start goes there, unless
    // that character was held back after all.
    size_t first = std::string::npos;
    const char_writer write = [&](bytes &out, uint32_t cp) {
        // Characters written to a scratch buffer for measuring must not count as the first.
        if (&out == &m.out && first == std::string::npos) first = out.size();
        target_write(out, cp);
    };
    m.tried.assign(in.size() + 1, false);
    size_t pos = 0;
    while (pos < in.size()) {
        m.tried[pos] = true;
        if ((flags & RESTORE_BITS) && form_match(in, pos, in.size(), flags) == 6) {
            m.out.push_back(
                static_cast<unsigned char>(hex_value(in[pos + 4]) * 16 + hex_value(in[pos + 5])));
            pos += 6;
            continue;
        }
        const cp949_oracle::next_char c = cp949_oracle::next(&in[pos], in.size() - pos, from);
        if (c.kind == cp949_oracle::next_char::cut_short) {
            const size_t held = held_before_cut(in, m, pos, flags);
            // The held characters are already in the output. Writing them again shows how many
            // bytes to take off in the target's form: "IL-" in UCS-4LE is 12.
            bytes held_out;
            for (size_t i = pos - held; i < pos; ++i)
                write(held_out, in[i]);
            m.out.resize(m.out.size() - held_out.size());
            m.err = EINVAL;
            break;
        }
        if (c.kind == cp949_oracle::next_char::character) {
            write(m.out, c.value);
        } else if (!replace_illegal(&in[pos], c.length, flags, write, m.out)) {
            m.err = EILSEQ;
            break;
        }
        pos += c.length;
    }
    m.consumed = pos;
    // Restored bytes do not set the first position, so the start goes after those that lead the
    // output.
    if (!start.empty() && first != std::string::npos && first < m.out.size())
        m.out.insert(m.out.begin() + static_cast<std::ptrdiff_t>(first), start.begin(),
                     start.end());
    return m;
}
