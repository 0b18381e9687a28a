// -j with standard output or -o, and --check, as parallel runs: the sinks
// that write the text of every input into one destination, or the report.
#include "parallel.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace icvconv {

std::vector<Job> command_line_jobs(const Options &o) {
    std::vector<Job> jobs;
    for (const Input &in : inputs(o))
        jobs.push_back({in.name, in.is_stdin, in.name, in.label()});
    return jobs;
}

namespace {

// All the text into one Writer, the run stopping at the first input that
// fails, as the serial run does.
class StreamSink : public Sink {
  public:
    StreamSink(const Options &o, Writer &w, const Handler &handled)
        : o_(o), w_(w), handled_(handled), report_(o.json_report) {}
    bool begin(const Job &job, size_t index, const struct stat &) override {
        if (o_.dump && o_.files.size() > 1)
            w_.write(std::string(index ? "\n" : "") + "==> " +
                     (job.is_stdin ? "standard input" : job.label) + " <==\n");
        return true;
    }
    Writer &writer() override { return w_; }
    bool end(const Job &job, const Outcome &out) override {
        if (out.kind == Outcome::unreadable) {
            status_ = exit_failure;
            report_.add(job, "unreadable", out);
            return !job.is_stdin; // a read error, like one inside a file
        }
        if (out.illegal > 0 || out.non_id > 0) handled_(job.label, out);
        report_.add(job, out.status == Status::ok ? "converted" : "failed", out);
        if (out.status != Status::ok) status_ = exit_failure;
        return out.status == Status::ok && w_.error() == 0;
    }
    int status() { return report_.flush() ? status_ : exit_failure; }

  private:
    const Options &o_;
    Writer &w_;
    const Handler &handled_;
    JsonReport report_;
    int status_ = exit_ok;
};

// --check: every input, its report in order, then the summary; with
// --report=json the JSON lines instead.
class CheckSink : public Sink {
  public:
    explicit CheckSink(const Options &o)
        : to_(o.to), json_(o.json_report), text_(json_ ? Writer(&dropped_) : Writer(STDOUT_FILENO)),
          report_(json_) {}
    bool begin(const Job &, size_t, const struct stat &) override { return true; }
    Writer &writer() override { return text_; }
    bool end(const Job &job, const Outcome &out) override {
        const bool readable = out.kind != Outcome::unreadable;
        t_.add(text_, job.label, readable, out.status, out.illegal, out.non_id);
        const bool ok = readable && out.status == Status::ok;
        report_.add(job,
                    !ok               ? "unreadable"
                    : out.illegal > 0 ? "illegal"
                    : out.non_id > 0  ? "lacking"
                                      : "ok",
                    out);
        if (json_) {
            text_.flush();
            dropped_.clear();
        }
        // A report that cannot be written ends the run, as it does serially.
        return text_.error() == 0;
    }
    int finish() {
        text_.write(t_.summary(to_));
        if (!text_.flush()) {
            message("write error: %s", std::strerror(text_.error()));
            return exit_failure;
        }
        dropped_.clear();
        return report_.flush() ? t_.status() : exit_failure;
    }

  private:
    const char *to_;
    bool json_;
    std::string dropped_;
    Writer text_;
    JsonReport report_;
    CheckTally t_;
};

} // namespace

int convert_parallel(const Options &o, const StandardDescriptors &closed, icv_handle *h, Writer &w,
                     bool progress, const Handler &handled) {
    const std::vector<Job> jobs = command_line_jobs(o);
    StreamSink sink(o, w, handled);
    if (!run_pipeline(o, closed, h, jobs, sink, progress)) return exit_failure;
    return sink.status();
}

int check_parallel_inputs(const Options &o, const StandardDescriptors &closed, icv_handle *h) {
    const std::vector<Job> jobs = command_line_jobs(o);
    CheckSink sink(o);
    const bool ran = run_pipeline(o, closed, h, jobs, sink, false);
    const int status = sink.finish();
    return ran ? status : exit_failure;
}

} // namespace icvconv
