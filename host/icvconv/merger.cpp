// The writing side of a parallel run: pieces in order, each written as the
// worker left it or converted again where its messages need the position
// that the pieces before it reached (see pipeline.cpp).
#include "parallel.h"

#include <cstring>
#include <new>

#include <unistd.h>

namespace icvconv {

namespace {

// The position reached after a piece that reached `rel` from line 1,
// column 1, when it started at `start`.
Position carry_on(const Position &start, const Position &rel) {
    if (rel.line > 1) return {start.line + rel.line - 1, rel.column};
    return {start.line, start.column + rel.column - 1};
}

std::string first_line(const std::string &text) {
    const size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    const std::string lead = std::string(prog) + ": ";
    return line.compare(0, lead.size(), lead) == 0 ? line.substr(lead.size()) : line;
}

} // namespace

Merger::Merger(const Options &o, const StandardDescriptors &closed, icv_handle *h,
               const std::vector<Job> &jobs, Sink &sink, bool progress)
    : o_(o), closed_(closed), h_(h), jobs_(jobs), sink_(sink), progress_allowed_(progress) {}

bool Merger::take(Piece &p) {
    if (p.out_of_memory) throw std::bad_alloc();
    MessageCapture tee(&messages_, false);
    if (p.first) start(p);
    if (!open_) return true; // its job ended early: the rest of it is dropped
    if (out_.began) write(p);
    if (out_.began && sink_.writer().error() != 0) out_.status = Status::failed;
    if (!out_.began || out_.status != Status::ok || p.last) return finish();
    return true;
}

// The job's first piece: an input that could not be opened ahead of its
// turn is opened now, which tells why it cannot be (or converts it here,
// should it open after all).
void Merger::start(Piece &p) {
    job_ = p.job;
    out_ = Outcome{};
    pos_ = in_pos_ = Position{};
    messages_.clear();
    again_.reset();
    open_ = true;
    const Job &job = jobs_[job_];
    if (p.kind == Piece::unreadable) {
        const Input in{job.name.c_str(), job.is_stdin, job.label};
        const int fd = open_input(in, closed_);
        if (fd < 0) {
            out_.kind = Outcome::unreadable;
            return;
        }
        p.kind = Piece::here;
        p.input = std::make_shared<OpenInput>();
        p.input->fd = fd;
        p.input->is_stdin = job.is_stdin;
        fstat(fd, &p.input->st);
    }
    input_ = p.input;
    if (S_ISREG(p.input->st.st_mode))
        out_.bytes = static_cast<uint64_t>(p.input->st.st_size) - p.range.origin;
    if (p.kind == Piece::binary) {
        out_.kind = Outcome::binary;
        return;
    }
    out_.began = sink_.begin(job, job_, p.input->st);
    if (!out_.began) {
        out_.status = Status::failed;
        return;
    }
    progress_.start(progress_allowed_ && p.kind != Piece::here, p.input->fd, job.label.c_str());
}

void Merger::write(Piece &p) {
    if (p.kind == Piece::here) {
        convert_here(p);
        return;
    }
    // The first character the target lacks is described with its line and
    // column, which only the job's first piece knows as it stands.
    const bool first_non_id = p.non_id > 0 && out_.non_id == 0;
    const bool told = !p.messages.empty() || p.status != Status::ok ||
                      (o_.check && !p.out.empty()) || first_non_id;
    if (!p.first && told) {
        convert_again(p);
        return;
    }
    sink_.writer().write(p.out);
    if (!p.messages.empty()) {
        progress_.finish();
        replay_messages(p.messages);
    }
    pos_ = p.first ? p.pos : carry_on(pos_, p.pos);
    in_pos_ = p.first ? p.in_pos : carry_on(in_pos_, p.in_pos);
    add_counts(p.illegal, p.non_id, p.first_non_id);
    out_.status = p.status;
    if (!out_.stop.known) out_.stop = p.stop;
    out_.identical = out_.identical && p.identical;
    progress_.update(p.range.end);
}

void Merger::convert_again(Piece &p) {
    progress_.finish();
    if (!again_) again_.emplace(o_, h_, sink_.writer());
    Converter &c = *again_;
    out_.status = c.convert_range(p.input->fd, p.range, jobs_[job_].label.c_str(), pos_, in_pos_);
    pos_ = c.position();
    in_pos_ = c.input_position();
    add_counts(c.illegal_count(), c.non_identical_count(), c.first_non_identical());
    if (!out_.stop.known) out_.stop = c.first_stop();
    out_.identical = false;
}

// An input that is not a regular file is read in its turn, as the serial
// run reads it.
void Merger::convert_here(Piece &p) {
    Converter c(o_, h_, sink_.writer());
    c.set_progress_allowed(progress_allowed_);
    out_.status = c.convert_fd(p.input->fd, jobs_[job_].label.c_str());
    add_counts(c.illegal_count(), c.non_identical_count(), c.first_non_identical());
    out_.stop = c.first_stop();
    out_.identical = false;
}

void Merger::add_counts(uint64_t illegal, uint64_t non_id, const std::string &first_non_id) {
    out_.illegal += illegal;
    if (out_.non_id == 0) out_.first_non_id = first_non_id;
    out_.non_id += non_id;
}

// Pieces are read at their offsets; standard input is left at its end, as
// reading it through leaves it.
bool Merger::finish() {
    progress_.finish();
    open_ = false;
    if (input_ != nullptr && input_->is_stdin && S_ISREG(input_->st.st_mode) &&
        out_.status == Status::ok)
        lseek(input_->fd, 0, SEEK_END);
    input_.reset();
    out_.first_message = first_line(messages_);
    return sink_.end(jobs_[job_], out_);
}

} // namespace icvconv
