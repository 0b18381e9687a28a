// Characters the target lacks.  By default icvconv loses none silently: it
// stops at the first, after writing what came before it, and names it with
// its line, column and byte offset, as iconv(1) stops at a character it
// cannot convert.  --non-identical (and the //TRANSLIT and //IGNORE
// suffixes of the target name) choose another way.
#include "icvconv.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace icvconv {

NonIdentical parse_non_identical(std::string_view arg) {
    static constexpr Choice<NonIdentical> modes[] = {{"stop", NonIdentical::stop},
                                                     {"discard", NonIdentical::discard},
                                                     {"hex", NonIdentical::hex},
                                                     {"replace", NonIdentical::replace},
                                                     {"translit", NonIdentical::translit}};
    return choose(arg, modes, "--non-identical mode");
}

int non_identical_flags(NonIdentical n) {
    switch (n) {
    case NonIdentical::discard: return ICV_DISCARD_NON_ID;
    case NonIdentical::hex: return ICV_HEX_NON_ID;
    case NonIdentical::translit: return ICV_TRANSLITERATE;
    default: return 0; // stop and replace: the module writes "?"
    }
}

namespace {

bool ends_with_nocase(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

void set_mode(Options &o, NonIdentical n, const char *why) {
    if (o.non_identical != NonIdentical::unset && o.non_identical != n)
        usage_error("%s conflicts with the --non-identical mode given", why);
    o.non_identical = n;
}

} // namespace

// iconv(1) users write TO//TRANSLIT or TO//IGNORE (or both, or an empty TO//): //TRANSLIT is
// --non-identical=translit; //IGNORE is --non-identical=discard with -c, as
// iconv(1) then drops what it cannot convert and illegal input alike.
// The suffixes are cut off the argument itself, which the program owns.
void take_target_suffixes(Options &o, char *to_arg) {
    std::string to = to_arg;
    bool translit = false, ignore = false, empty = false;
    for (bool more = true; more;) {
        more = false;
        if (ends_with_nocase(to, "//TRANSLIT")) {
            to.resize(to.size() - 10);
            translit = more = true;
        } else if (ends_with_nocase(to, "//IGNORE")) {
            to.resize(to.size() - 8);
            ignore = more = true;
        } else if (ends_with_nocase(to, "//")) {
            // An empty suffix, as scripts write TO// for iconv(1): nothing.
            to.resize(to.size() - 2);
            empty = more = true;
        }
    }
    if (!translit && !ignore && !empty) return;
    to_arg[to.size()] = '\0';
    if (translit) set_mode(o, NonIdentical::translit, "//TRANSLIT");
    if (ignore) {
        if (!translit) set_mode(o, NonIdentical::discard, "//IGNORE");
        o.discard_c = true;
    }
}

// Whether a call that returned `r` after taking `taken` bytes may have met a
// character the target lacks.  A successful call says so in its result; a
// failed one only through the module's count, and when the module keeps
// none, any failed call that took input may have.
bool Converter::may_have_met_non_identical(size_t r, size_t taken) const {
    if (r != static_cast<size_t>(-1)) return r > 0;
    const size_t count = icv_non_identical_count(h_);
    return count == static_cast<size_t>(-1) ? taken > 0 : count > 0;
}

// Whether the last call converted a character the target lacks among the
// `taken` bytes it took, as the module's own count says: then a search that
// finds none has lost track of it (a scratch converter reads the start of
// its input as the start of a stream, where a byte-order mark is no
// character) and the character is named by the bytes of the call.
bool Converter::converted_one(size_t r, int err, size_t taken) const {
    if (taken == 0) return false;
    if (r != static_cast<size_t>(-1)) return r > 0;
    // A call that ran out of room may count one it left unconsumed.
    const size_t count = icv_non_identical_count(h_);
    return err != E2BIG && count != static_cast<size_t>(-1) && count > 0;
}

// The search converts the call's input again from a fresh state; a UCS-4
// reader takes a U+FEFF at the start of a stream for a byte-order mark, so
// for such a source it is shown the last unit the conversion took before
// the call as well.  The offset is the character's in [before, before + n).
size_t Converter::find_non_identical(const char *before, size_t n, size_t &clen, size_t &tail) {
    if (unit_before_.empty()) return icv_find_non_identical(h_, before, n, &clen, &tail);
    const std::string shown = unit_before_ + std::string(before, n);
    const size_t at = icv_find_non_identical(h_, shown.data(), shown.size(), &clen, &tail);
    if (at == static_cast<size_t>(-1) || at < unit_before_.size()) return static_cast<size_t>(-1);
    return at - unit_before_.size();
}

// Keeps the last unit of what a call took, for the search above.
void Converter::took(const char *before, size_t taken) {
    if (marked_source()) return remember_mark();
    if (source_form_ == nullptr || source_form_->kind != UnicodeForm::utf32 || taken < 4 ||
        source_form_->marked)
        return;
    unit_before_.assign(before + taken - 4, 4);
}

// After a call that took [before, before + taken) from input offset
// `offset`, wrote [out, out_end) and returned `r` (`err`): when it met a
// character the target lacks, writes what came before it, names it and
// returns true.
bool Converter::stopped_at_non_identical(const char *before, size_t taken, uint64_t offset,
                                         const char *out, const char *out_end, size_t r, int err) {
    size_t clen = 0, tail = 0;
    size_t at = find_non_identical(before, taken, clen, tail);
    if (at == static_cast<size_t>(-1)) {
        // Left unconsumed, the next call meets it; but when the module says
        // it converted one, it must not go by unnamed.
        if (!converted_one(r, err, taken)) return false;
        if (!opt_.silent)
            message("%s: cannot convert a character of the bytes from offset %llu to %llu to %s",
                    label_, static_cast<unsigned long long>(offset),
                    static_cast<unsigned long long>(offset + taken), opt_.to);
        return true;
    }
    const size_t written = static_cast<size_t>(out_end - out);
    emit(offset, out, out + (tail < written ? written - tail : 0));
    const size_t mark = std::min(mark_taken_, at);
    if (source_form_ != nullptr) in_pos_.advance(*source_form_, before + mark, at - mark);
    note_stop(offset + at, source_form_ != nullptr, in_pos_);
    if (!opt_.silent) {
        report_non_identical(before + at, clen, offset + at);
        hint_non_identical();
    }
    return true;
}

// "FILE:2:2: cannot convert U+00E9 to MS-CP949 at byte offset 6": the
// character by its code point, and its line and column, when the source is a
// Unicode form, else by its bytes.
void Converter::report_non_identical(const char *p, size_t len, uint64_t offset) {
    uint32_t cp = 0;
    if (source_form_ != nullptr && source_form_->decode(p, len, cp) == len) {
        message("%s:%llu:%llu: cannot convert U+%04X to %s at byte offset %llu", label_,
                static_cast<unsigned long long>(in_pos_.line),
                static_cast<unsigned long long>(in_pos_.column), cp, opt_.to,
                static_cast<unsigned long long>(offset));
        return;
    }
    message("%s: cannot convert the character of bytes %s to %s at byte offset %llu", label_,
            hex_bytes(p, len).c_str(), opt_.to, static_cast<unsigned long long>(offset));
}

// What to do next, after the message that stopped at a character the
// target lacks.
void Converter::hint_non_identical() const {
    message("--non-identical=replace (or discard, hex, translit) goes on past it%s",
            check_possible() ? "; --check lists them all" : "");
}

// "U+00E9 at line 2, column 2, byte offset 6", or by its bytes when the
// source is no Unicode form.
std::string Converter::describe_non_identical(const char *p, size_t len, uint64_t offset,
                                              const Position &at) const {
    uint32_t cp = 0;
    char text[96];
    if (source_form_ != nullptr && source_form_->decode(p, len, cp) == len)
        std::snprintf(text, sizeof text, "U+%04X at line %llu, column %llu, byte offset %llu", cp,
                      static_cast<unsigned long long>(at.line),
                      static_cast<unsigned long long>(at.column),
                      static_cast<unsigned long long>(offset));
    else
        std::snprintf(text, sizeof text, "bytes %s at byte offset %llu", hex_bytes(p, len).c_str(),
                      static_cast<unsigned long long>(offset));
    return text;
}

// One character the target lacks, which the conversion went past: counted,
// the first one described, each one listed with --check as an illegal
// sequence is ("FILE:1:2: U+00E9, which MS-CP949 lacks (byte offset 1)").
void Converter::note_non_identical(const char *p, size_t len, uint64_t offset, const Position &at) {
    if (++non_id_ == 1) first_non_id_ = describe_non_identical(p, len, offset, at);
    if (!opt_.check) return;
    uint32_t cp = 0;
    std::string line = label_;
    if (source_form_ != nullptr && source_form_->decode(p, len, cp) == len) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", cp);
        // Appended piece by piece: GCC 12 at -O3 warns falsely of overlapping
        // copies in "literal" + std::string chains (-Wrestrict).
        line.append(":").append(std::to_string(at.line)).append(":");
        line.append(std::to_string(at.column)).append(": ").append(code);
    } else {
        line += ": bytes " + hex_bytes(p, len);
    }
    out_.write(line + ", which " + opt_.to + " lacks (byte offset " + std::to_string(offset) +
               ")\n");
}

// A call that took [before, before + taken) from input offset `offset` and
// reported `r` (its result): each character the target lacks in it is
// found and noted.  A successful call's result tells how many bytes they
// have, so the search ends with the last of them.
void Converter::count_non_identical(const char *before, size_t taken, uint64_t offset, size_t r) {
    if (taken == 0) return;
    // Where the search has got to: the input position at `done` bytes.
    struct Search {
        Converter *conv;
        const char *before;
        uint64_t offset;
        Position pos;
        size_t done;
        size_t bytes_left;   // of those the call reported, not yet found
        size_t shown_before; // bytes the scratch converter is shown first
    } s{this,
        before,
        offset,
        in_pos_,
        mark_taken_,
        r != static_cast<size_t>(-1) ? r : SIZE_MAX,
        marked_source() ? unit_before_.size() : 0};
    auto found = [](size_t at, size_t len, void *arg) {
        Search &k = *static_cast<Search *>(arg);
        if (at < k.shown_before) return 0;
        at -= k.shown_before;
        const UnicodeForm *form = k.conv->source_form_;
        if (form != nullptr) k.pos.advance(*form, k.before + k.done, at - k.done);
        k.conv->note_non_identical(k.before + at, len, k.offset + at, k.pos);
        if (form != nullptr) k.pos.advance(*form, k.before + at, len);
        k.done = at + len;
        k.bytes_left -= std::min(len, k.bytes_left);
        return k.bytes_left == 0 ? 1 : 0;
    };
    // Without a scratch converter (memory) the count would fall short: say
    // so, once per input.
    const std::string shown =
        s.shown_before != 0 ? unit_before_ + std::string(before, taken) : std::string();
    const char *scan = s.shown_before != 0 ? shown.data() : before;
    if (icv_each_non_identical(h_, scan, taken + s.shown_before, found, &s) ==
            static_cast<size_t>(-1) &&
        !count_failed_) {
        count_failed_ = true;
        message("%s: cannot count the characters %s lacks: %s", label_, opt_.to, icv_last_error());
    }
}

} // namespace icvconv
