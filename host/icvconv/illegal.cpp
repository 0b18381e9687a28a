// Illegal input: how long a sequence is, what a message says about it, and
// what icvconv writes for it when it handles illegal input itself.
#include "icvconv.h"
#include "icv_module.h"

#include <algorithm>
#include <cstdio>

namespace icvconv {

namespace {

// The longest illegal sequence looked for when naming the offending bytes.
constexpr size_t max_named_bytes = 8;

// The length of the sequence at `p` as the module delimits it, 0 when it
// cannot tell.
size_t named_length(icv_handle *h, const char *p, size_t avail) {
    size_t len = icv_illegal_length(h, p, std::min(avail, max_named_bytes));
    return len == static_cast<size_t>(-1) ? 0 : len;
}

} // namespace

std::string hex_bytes(const char *p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", static_cast<unsigned char>(p[i]));
        out += hex;
    }
    return out;
}

// "FILE:LINE:COLUMN" where lines and columns can be followed, else "FILE".
std::string Converter::where() const {
    if (!positions_) return label_;
    return std::string(label_) + ":" + std::to_string(pos_.line) + ":" +
           std::to_string(pos_.column);
}

// A module that cannot say how long its sequence is is taken to mean one
// byte, so that the conversion moves on past it.
size_t Converter::illegal_length(const char *p, size_t avail) const {
    size_t len = named_length(h_, p, avail);
    return len == 0 ? std::min<size_t>(1, avail) : len;
}

void Converter::note_stop(uint64_t at, bool known_position, const Position &p) const {
    if (stop_.known) return;
    stop_ = Stop{true, at, known_position ? p.line : 0, known_position ? p.column : 0};
}

void Converter::report_illegal(uint64_t at, const char *p, size_t avail) {
    note_stop(at, positions_, pos_);
    if (opt_.silent) return;
    size_t len = named_length(h_, p, avail);
    if (len == 0) {
        message("%s: illegal input sequence at byte offset %llu", where().c_str(),
                static_cast<unsigned long long>(at));
    } else {
        const char *note = illegal_note(from_, p, len);
        message("%s: illegal input sequence at byte offset %llu (bytes %s)%s%s", where().c_str(),
                static_cast<unsigned long long>(at), hex_bytes(p, len).c_str(), note ? ": " : "",
                note ? note : "");
    }
    hint_illegal();
}

// What to do next, after the message that stopped at illegal input.
void Converter::hint_illegal() const {
    message("-c (or --illegal=replace, --illegal=hex) goes on past it%s",
            check_possible() ? "; --check lists every illegal sequence" : "");
}

// One illegal sequence of `len` bytes at input offset `at`, handled here:
// reported (--check), dropped, or written as '?' or its hex form.  It
// counts as one character of its line.
void Converter::take_illegal(uint64_t at, const char *p, size_t len, const char *what) {
    ++illegal_;
    if (opt_.check) note_stop(at, positions_, pos_);
    if (opt_.check) {
        const char *note = illegal_note(from_, p, len);
        out_.write(where() + ": " + what + " " + hex_bytes(p, len) + " (byte offset " +
                   std::to_string(at) + ")" + (note ? std::string(": ") + note : "") + "\n");
    } else if (opt_.illegal != Illegal::discard) {
        std::string text = "?";
        if (opt_.illegal == Illegal::hex) {
            text.clear();
            for (size_t i = 0; i < len; ++i) {
                char form[8];
                std::snprintf(form, sizeof form, ICV_HEX_ILLEGAL_PREFIX "%02X",
                              static_cast<unsigned char>(p[i]));
                text += form;
            }
        }
        if (opt_.dump) {
            dump_hex_form(out_, at, text, hex_bytes(p, len));
        } else {
            std::string units;
            form_->append_ascii(text, units);
            emit(at, units.data(), units.data() + units.size(), false);
        }
    }
    if (positions_) ++pos_.column;
    // So it does where a character the target lacks is named in the input.
    if (source_form_ != nullptr) ++in_pos_.column;
}

} // namespace icvconv
