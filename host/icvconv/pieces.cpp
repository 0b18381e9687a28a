// Cutting inputs into pieces.  A piece starts on a fresh handle, so a cut
// must fall where the serial conversion's handle is back in its initial
// state with nothing carried: just after a newline of the source.  In
// the code pages of the list of encodings and UTF-8 the byte 0A never
// begins a character nor stands inside one (a lead byte and 0A make a
// two-byte illegal sequence that 0A ends), in
// UTF-16 and UCS-4 a newline unit on a unit boundary ends whatever precedes
// it, and a hex form being restored (IL--XX, NI--XX) holds no newline, so
// the characters the engine holds for one are written out at the newline.
// These modules keep no other state from one character to the next.  Other
// modules may, and --string reads a whole input: their inputs are not cut.
// Nor are those of UTF-16 and UTF-32, with a mark at the start of the
// stream only: read, it sets the order of what follows; written, it would
// begin every piece.
#include "parallel.h"
#include "icv_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace icvconv {

namespace {

// The rule for a codeset of the build's list of encodings: a Unicode form is
// cut at a newline unit of its own size and order; every other encoding of
// the list is a byte encoding in which no byte below 0x80 is part of another
// character and nothing carries over from one line to the next (the code
// pages of the list are), so it is cut after a newline byte.  A codeset the
// list does not know is not cut.
bool listed(const char *name) {
#define X(listed_name, aliases, glibc, icu, python)                                                \
    if (std::strcmp(listed_name, name) == 0) return true;
    ICV_ENCODINGS(X)
#undef X
    return false;
}

std::optional<CutRule> rule_of(const char *name) {
    if (!listed(name)) return std::nullopt;
    if (const UnicodeForm *f = unicode_form(name)) {
        if (f->marked) return std::nullopt;
        return CutRule{f->unit_size(), f->big_endian};
    }
    return CutRule{1, false};
}

// Files this large are read by blocks of this size when looking for a cut
// or for a NUL byte.
constexpr size_t scan_block = 64 * 1024;
constexpr size_t binary_block = 4096;

} // namespace

CutRule cut_rule(const Options &o, icv_handle *h) {
    const char *from = nullptr, *to = nullptr;
    if (o.string_mode || icv_codesets(h, &from, &to) != 0) return {};
    const std::optional<CutRule> source = rule_of(from);
    if (!source || !rule_of(to)) return {};
    return *source;
}

OpenInput::~OpenInput() {
    if (fd >= 0 && !is_stdin) close(fd);
}

Planner::Planner(const Options &o, const StandardDescriptors &closed, CutRule rule,
                 const std::vector<Job> &jobs, bool skip_binary)
    : o_(o), closed_(closed), rule_(rule), jobs_(jobs), skip_binary_(skip_binary) {}

std::unique_ptr<Piece> Planner::next() {
    if (input_ != nullptr) return cut_next();
    if (job_ == jobs_.size()) return nullptr;
    return open_next();
}

// The first piece of the next job: the whole input when it is small or not
// to be cut, else its first cut.  An input that cannot be opened now is
// opened again in its turn, so that its message comes where it belongs.
std::unique_ptr<Piece> Planner::open_next() {
    const Job &job = jobs_[job_];
    auto p = std::make_unique<Piece>();
    p->job = job_++;
    auto in = std::make_shared<OpenInput>();
    in->is_stdin = job.is_stdin;
    in->fd = job.is_stdin ? (closed_.in ? -1 : STDIN_FILENO)
                          : ::open(job.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in->fd < 0 || fstat(in->fd, &in->st) != 0 || S_ISDIR(in->st.st_mode)) {
        p->kind = Piece::unreadable;
        return p;
    }
    p->input = in;
    if (!S_ISREG(in->st.st_mode)) {
        p->kind = Piece::here;
        return p;
    }
    off_t at = job.is_stdin ? lseek(in->fd, 0, SEEK_CUR) : 0;
    const uint64_t origin = at > 0 ? static_cast<uint64_t>(at) : 0;
    const uint64_t size = static_cast<uint64_t>(in->st.st_size);
    p->range = {origin, 0, size > origin ? size - origin : 0};
    input_ = in;
    rest_ = p->range;
    if (skip_binary_ && looks_binary()) {
        input_.reset();
        p->kind = Piece::binary;
        return p;
    }
    // An input not to be cut that is larger than a piece is converted in
    // its turn, streaming, so that memory stays bounded.
    if (rule_.unit == 0 || rest_.end <= o_.piece_size) {
        input_.reset();
        p->kind = rest_.end <= o_.piece_size ? Piece::whole : Piece::here;
        return p;
    }
    return cut_next();
}

// The next piece of the input being cut.
std::unique_ptr<Piece> Planner::cut_next() {
    auto p = std::make_unique<Piece>();
    p->job = job_ - 1;
    p->input = input_;
    p->kind = Piece::part;
    p->first = rest_.begin == 0;
    const uint64_t cut = rest_.end - rest_.begin <= o_.piece_size
                             ? rest_.end
                             : find_cut(rest_.begin + o_.piece_size);
    p->range = {rest_.origin, rest_.begin, cut};
    rest_.begin = cut;
    p->last = cut == rest_.end;
    if (p->last) input_.reset();
    return p;
}

// The input offset just after the first newline unit at or after `from`,
// or the end of the input when there is none.
uint64_t Planner::find_cut(uint64_t from) const {
    const size_t unit = rule_.unit;
    uint64_t at = from - from % unit;
    unsigned char newline[4] = {};
    newline[rule_.big_endian ? unit - 1 : 0] = '\n';
    std::vector<unsigned char> block(scan_block);
    while (at < rest_.end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(scan_block, rest_.end - at));
        const ssize_t n =
            pread(input_->fd, block.data(), want, static_cast<off_t>(rest_.origin + at));
        if (n <= 0) break; // read in its turn, where the error is told
        const size_t got = static_cast<size_t>(n) - static_cast<size_t>(n) % unit;
        if (got == 0) break;
        for (size_t i = 0; i < got; i += unit)
            if (std::memcmp(block.data() + i, newline, unit) == 0) return at + i + unit;
        at += got;
    }
    return rest_.end;
}

bool nul_free_source(icv_handle *h) {
    const char *from = nullptr, *to = nullptr;
    if (icv_codesets(h, &from, &to) != 0) return true;
    // By the source's units, whether or not it may be cut (a UTF-16 input
    // is not, and has NUL bytes all the same).
    const UnicodeForm *f = listed(from) ? unicode_form(from) : nullptr;
    return f == nullptr || f->unit_size() == 1;
}

// A NUL byte in the first block.
bool Planner::looks_binary() const {
    char block[binary_block];
    const ssize_t n = pread(input_->fd, block, sizeof block, static_cast<off_t>(rest_.origin));
    return n > 0 && std::memchr(block, '\0', static_cast<size_t>(n)) != nullptr;
}

} // namespace icvconv
