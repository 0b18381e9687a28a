// Illegal input: how long a sequence is, what a message says about it, and
// what icvconv writes for it when it handles illegal input itself.
#include "icvconv.h"
#include "icv_module.h"

#include <algorithm>
#include <charconv>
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

// The library asks a converter from the start of a stream, which reads a
// marked form in the machine's order; such a form's reader rejects one
// unit at a time, in whichever order.
size_t Converter::sequence_length(const char *p, size_t avail) const {
    if (!marked_source()) return named_length(h_, p, avail);
    const size_t unit = read_form_.unit_size();
    return avail >= unit ? unit : 0;
}

// A module that cannot say how long its sequence is is taken to mean one
// byte, so that the conversion moves on past it.
size_t Converter::illegal_length(const char *p, size_t avail) const {
    size_t len = sequence_length(p, avail);
    return len == 0 ? std::min<size_t>(1, avail) : len;
}

void Converter::note_stop(uint64_t at, bool known_position, const Position &p) const {
    if (stop_.known) return;
    stop_ = Stop{true, at, known_position ? p.line : 0, known_position ? p.column : 0};
}

void Converter::report_illegal(uint64_t at, const char *p, size_t avail) {
    note_stop(at, positions_, pos_);
    if (opt_.silent) return;
    size_t len = sequence_length(p, avail);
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

namespace {

void append_number(std::string &out, uint64_t n) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

} // namespace

// "FILE:LINE:COLUMN: illegal bytes B0 0A (byte offset 6)" and the note, for
// --check: built in a kept buffer, as a report of random bytes has millions.
void Converter::check_line(uint64_t at, const char *p, size_t len, const char *what) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string &line = units_;
    line.assign(label_);
    if (positions_) { // as where() says it
        line += ':';
        append_number(line, pos_.line);
        line += ':';
        append_number(line, pos_.column);
    }
    line.append(": ").append(what);
    for (size_t i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    line.append(" (byte offset ");
    append_number(line, at);
    line += ')';
    if (const char *note = illegal_note(from_, p, len)) line.append(": ").append(note);
    line += '\n';
    out_.write(line);
}

// One illegal sequence of `len` bytes at input offset `at`, handled here:
// reported (--check), dropped, or written as '?' or its hex form.  It
// counts as one character of its line.
void Converter::take_illegal(uint64_t at, const char *p, size_t len, const char *what) {
    ++illegal_;
    if (opt_.check) note_stop(at, positions_, pos_);
    if (opt_.check) {
        check_line(at, p, len, what);
    } else if (opt_.illegal != Illegal::discard) {
        // Once per sequence of what may be all illegal input: nothing is
        // formatted through printf, the text of a short sequence stays in
        // the string itself, and the units go to a kept buffer.
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text = "?";
        if (opt_.illegal == Illegal::hex) {
            text.clear();
            for (size_t i = 0; i < len; ++i) {
                const auto b = static_cast<unsigned char>(p[i]);
                text.append(ICV_HEX_ILLEGAL_PREFIX);
                text += digits[b >> 4];
                text += digits[b & 0xF];
            }
        }
        if (opt_.dump) {
            dump_hex_form(out_, at, text, hex_bytes(p, len));
        } else {
            units_.clear();
            form_->append_ascii(text, units_);
            emit(at, units_.data(), units_.data() + units_.size(), false);
        }
    }
    if (positions_) ++pos_.column;
    // So it does where a character the target lacks is named in the input.
    if (source_form_ != nullptr) ++in_pos_.column;
}

} // namespace icvconv
