// Parallel runs: the inputs are cut into pieces (pieces.cpp) that worker
// threads convert ahead of their turn, each on its own handle, and that one
// thread writes in order (pipeline.cpp) into a Sink: standard output or -o
// (parallel.cpp), the --check report (parallel.cpp), or a file per input for
// trees (tree.cpp); report.cpp words --report=json.  The result is the one
// a serial run gives, byte for byte.
#ifndef ICVCONV_PARALLEL_H
#define ICVCONV_PARALLEL_H

#include "icvconv.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace icvconv {

// One input of a parallel run, and for trees where its text goes.
struct Job {
    std::string name; // "-" for standard input
    bool is_stdin = false;
    std::string target; // trees: the file written (the input itself in place)
    std::string label;  // how messages name it
};

// How one input ended.
struct Outcome {
    enum Kind { converted, unreadable, binary } kind = converted;
    Status status = Status::ok;
    bool began = false;    // the sink took its text
    bool identical = true; // the text is the input's own bytes
    uint64_t illegal = 0, bytes = 0;
    // Characters the target lacks that went on as the mode says (with
    // --check, found), and the first of them, as Converter tells them.
    uint64_t non_id = 0;
    std::string first_non_id;
    Converter::Stop stop;
    std::string first_message;
};

// Where the text of the inputs goes, one input after another in order.
class Sink {
  public:
    virtual ~Sink() = default;
    // Before the text of input `index`; false when it has nowhere to go.
    virtual bool begin(const Job &job, size_t index, const struct stat &st) = 0;
    virtual Writer &writer() = 0;
    // After it (or instead of it, when it could not be read); false stops the run.
    virtual bool end(const Job &job, const Outcome &out) = 0;
    // Whether the run is to learn if each text equals its input.
    virtual bool wants_identical() const { return false; }
};

// An input opened for its pieces, closed with the last of them.
struct OpenInput {
    int fd = -1;
    bool is_stdin = false;
    struct stat st = {};
    ~OpenInput();
};

// A part of an input that one worker converts on its own.
struct Piece {
    enum Kind {
        part,       // a part of a regular file, cut at a newline
        whole,      // a whole regular file that is not cut
        here,       // not a regular file: converted in its turn by the writing thread
        unreadable, // could not be opened
        binary,     // skipped as binary
    };
    size_t job = 0;
    Kind kind = part;
    std::shared_ptr<OpenInput> input;
    Range range;
    bool first = true, last = true;
    // What the worker found.
    bool done = false;
    std::string out, messages;
    Status status = Status::ok;
    uint64_t illegal = 0, non_id = 0;
    std::string first_non_id; // its position exact only in a job's first piece
    Position pos, in_pos;     // reached, from line 1 column 1 at the piece's start
    Converter::Stop stop;
    bool identical = false;
    bool out_of_memory = false;
};

// The newline unit a cut may follow in the source, in bytes (0: the source
// is not cut), and its byte order.
struct CutRule {
    size_t unit = 0;
    bool big_endian = false;
};
CutRule cut_rule(const Options &o, icv_handle *h);
// Whether text in the source has no NUL bytes (a byte encoding), so that
// one marks a binary file.
bool nul_free_source(icv_handle *h);

// Makes the pieces of the jobs in order, opening each input in turn.
class Planner {
  public:
    Planner(const Options &o, const StandardDescriptors &closed, CutRule rule,
            const std::vector<Job> &jobs, bool skip_binary);
    // The next piece; nullptr when all are made.
    std::unique_ptr<Piece> next();

  private:
    std::unique_ptr<Piece> open_next();
    std::unique_ptr<Piece> cut_next();
    uint64_t find_cut(uint64_t from) const;
    bool looks_binary() const;

    const Options &o_;
    const StandardDescriptors &closed_;
    CutRule rule_;
    const std::vector<Job> &jobs_;
    bool skip_binary_;
    size_t job_ = 0;
    std::shared_ptr<OpenInput> input_; // being cut
    Range rest_;                       // what is left of it
};

// The writing side of the pipeline (merger.cpp): takes the pieces in order
// and makes of them what the serial run makes of the inputs.
class Merger {
  public:
    Merger(const Options &o, const StandardDescriptors &closed, icv_handle *h,
           const std::vector<Job> &jobs, Sink &sink, bool progress);
    // Writes the piece in its turn; false stops the run.
    bool take(Piece &p);

  private:
    void start(Piece &p);
    void write(Piece &p);
    void convert_again(Piece &p);
    void convert_here(Piece &p);
    void add_counts(uint64_t illegal, uint64_t non_id, const std::string &first_non_id);
    bool finish();

    const Options &o_;
    const StandardDescriptors &closed_;
    icv_handle *h_;
    const std::vector<Job> &jobs_;
    Sink &sink_;
    bool progress_allowed_;
    Progress progress_;
    bool open_ = false; // a job has begun and not ended
    size_t job_ = 0;
    Outcome out_;
    std::shared_ptr<OpenInput> input_; // of the job
    Position pos_, in_pos_;
    std::string messages_; // what was told about the job
    // Converts the job's pieces again in their turn; made when one needs it.
    std::optional<Converter> again_;
};

// Converts the jobs into the sink in order, with o.jobs worker threads;
// `progress` allows the progress line.  Returns false when a worker handle
// could not be opened (told).
bool run_pipeline(const Options &o, const StandardDescriptors &closed, icv_handle *h,
                  const std::vector<Job> &jobs, Sink &sink, bool progress);

// The inputs that the command line names, as jobs.
std::vector<Job> command_line_jobs(const Options &o);

// -j with standard output or -o: returns the exit status; `handled` hears
// of each input whose illegal input was dropped, replaced or written as
// hex, or whose characters the target lacks went on as the mode says.
using Handler = std::function<void(const std::string &label, const Outcome &out)>;
int convert_parallel(const Options &o, const StandardDescriptors &closed, icv_handle *h, Writer &w,
                     bool progress, const Handler &handled);
// --check with -j or --report=json; returns the exit status.
int check_parallel_inputs(const Options &o, const StandardDescriptors &closed, icv_handle *h);
// --in-place and --output-dir; returns the exit status.
int convert_tree(const Options &o, const StandardDescriptors &closed, icv_handle *h);

// --report=json: one line for one input.
std::string json_line(const Job &job, const char *status, const Outcome &out);

// --report=json lines on standard output (when `on`), as each input ends.
class JsonReport {
  public:
    explicit JsonReport(bool on) : on_(on), w_(STDOUT_FILENO) {}
    void add(const Job &job, const char *status, const Outcome &out) {
        if (on_) w_.write(json_line(job, status, out));
    }
    // False, told, when the report could not be written.
    bool flush();

  private:
    bool on_;
    Writer w_;
};

} // namespace icvconv

#endif
