// Characters the target lacks.  By default icvconv loses none silently: it
// stops at the first, after writing what came before it, and names it with
// its line, column and byte offset, as iconv(1) stops at a character it
// cannot convert.  --non-identical (and the //TRANSLIT and //IGNORE
// suffixes of the target name) choose another way.
#include "icvconv.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace icvconv {

NonIdentical parse_non_identical(std::string_view arg) {
    if (arg == "stop") return NonIdentical::stop;
    if (arg == "discard") return NonIdentical::discard;
    if (arg == "hex") return NonIdentical::hex;
    if (arg == "replace") return NonIdentical::replace;
    if (arg == "translit") return NonIdentical::translit;
    usage_error("invalid --non-identical mode '%.*s' (stop, discard, hex, replace or translit)",
                static_cast<int>(arg.size()), arg.data());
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

// iconv(1) users write TO//TRANSLIT or TO//IGNORE (or both): //TRANSLIT is
// --non-identical=translit; //IGNORE is --non-identical=discard with -c, as
// iconv(1) then drops what it cannot convert and illegal input alike.
// The suffixes are cut off the argument itself, which the program owns.
void take_target_suffixes(Options &o, char *to_arg) {
    std::string to = to_arg;
    bool translit = false, ignore = false;
    for (bool more = true; more;) {
        more = false;
        if (ends_with_nocase(to, "//TRANSLIT")) {
            to.resize(to.size() - 10);
            translit = more = true;
        } else if (ends_with_nocase(to, "//IGNORE")) {
            to.resize(to.size() - 8);
            ignore = more = true;
        }
    }
    if (!translit && !ignore) return;
    to_arg[to.size()] = '\0';
    if (translit) set_mode(o, NonIdentical::translit, "//TRANSLIT");
    if (ignore) {
        if (!translit) set_mode(o, NonIdentical::discard, "//IGNORE");
        o.discard_c = true;
    }
}

// How the source spells a line feed, and how long its units are; known for
// the Unicode encoding forms, taken as ASCII-compatible otherwise.
SourceForm source_form(const char *codeset) {
    std::string n;
    for (const char *c = codeset; *c; ++c)
        if (*c != '-' && *c != '_')
            n += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (n == "UTF16LE") return {SourceForm::utf16, 2, false};
    if (n == "UTF16BE") return {SourceForm::utf16, 2, true};
    if (n == "UCS4LE" || n == "UTF32LE") return {SourceForm::ucs4, 4, false};
    if (n == "UCS4BE" || n == "UTF32BE") return {SourceForm::ucs4, 4, true};
    if (n == "UTF8") return {SourceForm::utf8, 1, false};
    return {SourceForm::other, 1, false};
}

namespace {

uint32_t unit_at(const SourceForm &f, const unsigned char *p) {
    uint32_t v = 0;
    for (size_t i = 0; i < f.unit; ++i)
        v |= static_cast<uint32_t>(p[f.big ? i : f.unit - 1 - i]) << (8 * (f.unit - 1 - i));
    return v;
}

// Whether the unit at p begins a character (for the column).
bool begins_char(const SourceForm &f, const unsigned char *p) {
    switch (f.kind) {
    case SourceForm::utf8: return (p[0] & 0xC0) != 0x80;
    case SourceForm::utf16: return (unit_at(f, p) & 0xFC00) != 0xDC00;
    default: return true;
    }
}

} // namespace

// Byte-wide sources: line feeds found with memchr, and only the part after
// the last one counted for the column, so that the stop mode stays cheap.
void LinePosition::advance_bytes(const SourceForm &f, const char *p, size_t n) {
    const char *const end = p + n;
    const char *from = p;
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', end - q))); ++q) {
        ++line;
        from = q + 1;
    }
    if (from != p) column = 1;
    if (f.kind != SourceForm::utf8) {
        column += static_cast<uint64_t>(end - from);
        return;
    }
    uint64_t starts = 0;
    for (const char *q = from; q != end; ++q)
        starts += (static_cast<unsigned char>(*q) & 0xC0) != 0x80;
    column += starts;
}

void LinePosition::advance(const SourceForm &f, const char *p, size_t n) {
    if (f.unit == 1) {
        advance_bytes(f, p, n);
        return;
    }
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; i + f.unit <= n; i += f.unit) {
        if (unit_at(f, u + i) == '\n') {
            ++line;
            column = 1;
        } else if (begins_char(f, u + i)) {
            ++column;
        }
    }
}

// The scalar value of one character of a Unicode form; none otherwise.
std::optional<uint32_t> decode_char(const SourceForm &f, const char *p, size_t n) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (f.kind == SourceForm::ucs4 && n == 4) return unit_at(f, u);
    if (f.kind == SourceForm::utf16 && n == 2) return unit_at(f, u);
    if (f.kind == SourceForm::utf16 && n == 4)
        return 0x10000 + ((unit_at(f, u) - 0xD800) << 10) + (unit_at(f, u + 2) - 0xDC00);
    if (f.kind == SourceForm::utf8 && n >= 1 && n <= 4) {
        uint32_t v = u[0] & (n == 1 ? 0x7F : 0x7F >> n);
        for (size_t i = 1; i < n; ++i)
            v = v << 6 | (u[i] & 0x3F);
        return v;
    }
    return std::nullopt;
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

// After a call that took [before, before + taken) from input offset
// `offset` and wrote [out, out_end): when it met a character the target
// lacks, writes what came before it, names it and returns true.
bool Converter::stopped_at_non_identical(const char *before, size_t taken, uint64_t offset,
                                         const char *out, const char *out_end) {
    size_t clen = 0, tail = 0;
    const size_t at = icv_find_non_identical(h_, before, taken, &clen, &tail);
    if (at == static_cast<size_t>(-1)) return false; // left unconsumed; the next call meets it
    const size_t written = static_cast<size_t>(out_end - out);
    emit(offset, out, out + (tail < written ? written - tail : 0));
    position_.advance(source_, before, at);
    if (opt_.silent) return true;
    const std::optional<uint32_t> v = decode_char(source_, before + at, clen);
    std::string what;
    if (v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", *v);
        what = buf;
    } else {
        what = "the character of bytes";
        for (size_t i = 0; i < clen; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(before[at + i]));
            what += hex;
        }
    }
    message("%s: cannot convert %s to %s at line %llu, column %llu (byte offset %llu)", label_,
            what.c_str(), opt_.to, static_cast<unsigned long long>(position_.line),
            static_cast<unsigned long long>(position_.column),
            static_cast<unsigned long long>(offset + at));
    return true;
}

} // namespace icvconv
