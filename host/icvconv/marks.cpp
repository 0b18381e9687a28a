// UTF-16 and UTF-32, whose byte order a mark at the start of the stream
// tells.  The module reads the mark and writes one; icvconv follows
// positions in the input and the output, so it passes over the mark and
// reads the input in the order the mark chose (the machine's without one).
#include "icvconv.h"

#include <cstring>

namespace icvconv {

namespace {

// The order a stream's first unit chooses, as the module reads it: a mark's,
// else the machine's.  True when the unit is a mark.
bool mark_order(const UnicodeForm &form, const char *p, bool &big) {
    static constexpr char le16[] = "\xFF\xFE", be16[] = "\xFE\xFF";
    static constexpr char le32[] = "\xFF\xFE\0\0", be32[] = "\0\0\xFE\xFF";
    const size_t unit = form.unit_size();
    const bool wide = unit == 4;
    big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (std::memcmp(p, wide ? le32 : le16, unit) == 0) return big = false, true;
    if (std::memcmp(p, wide ? be32 : be16, unit) == 0) return big = true, true;
    return false;
}

} // namespace

void Converter::start_marks() {
    const UnicodeForm *base = unicode_form(from_);
    source_mark_pending_ = base != nullptr && base->marked;
    mark_taken_ = 0;
    if (source_mark_pending_) {
        read_form_ = *base;
        source_form_ = &read_form_;
        unit_before_.clear();
    }
    output_mark_pending_ = form_ != nullptr && form_->marked;
}

// Once the module has taken the input's first unit: its order, and the
// bytes of it that are a mark (0 otherwise).
size_t Converter::source_mark(const char *before, size_t taken) {
    if (!source_mark_pending_ || taken < read_form_.unit_size()) return 0;
    source_mark_pending_ = false;
    bool big = false;
    const bool mark = mark_order(read_form_, before, big);
    read_form_.big_endian = big;
    return mark ? read_form_.unit_size() : 0;
}

// A scratch converter that looks for the characters a target lacks in the
// calls after the first is shown a mark of the order first (with or
// without one at the start, the module reads on in that order), so that
// it reads them as the module did.
void Converter::remember_mark() {
    if (source_mark_pending_ || !unit_before_.empty()) return;
    const size_t unit = read_form_.unit_size();
    unit_before_.assign(unit, '\0');
    const size_t at = read_form_.big_endian ? unit - 2 : 0;
    unit_before_[at] = read_form_.big_endian ? '\xFE' : '\xFF';
    unit_before_[at + 1] = read_form_.big_endian ? '\xFF' : '\xFE';
}

// The bytes of the output's mark at [begin, begin + n), written before its
// first character: no character of the text.
size_t Converter::output_mark(const char *begin, size_t n) {
    if (!output_mark_pending_ || n < form_->unit_size()) return 0;
    output_mark_pending_ = false;
    uint32_t cp = 0;
    return form_->decode(begin, n, cp) == form_->unit_size() && cp == 0xFEFF ? form_->unit_size()
                                                                             : 0;
}

} // namespace icvconv
