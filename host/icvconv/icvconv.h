// The parts of icvconv and what they share.  icvconv converts files with an
// icv module, in the manner of iconv(1): options.cpp reads the command
// line (non_identical.cpp the choices for characters the target lacks),
// message.cpp words what goes to standard error (quote.cpp shows file names), descriptors.cpp makes
// sure of descriptors 0 to 2, inputs.cpp opens the inputs, output.cpp opens the destination,
// writer.cpp buffers writes to it, progress.cpp draws the progress line, dump.cpp formats --dump
// lines, unicode_form.cpp reads and writes the Unicode forms, positions.cpp (with unit_tally.cpp
// for vector blocks) follows lines and columns, convert*.cpp drive the module,
// illegal.cpp and notes.cpp handle and name illegal input, check.cpp is --check, main.cpp puts them
// together.
#ifndef ICVCONV_H
#define ICVCONV_H

#include "icv_host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace icvconv {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

extern const char *const prog;

// "icvconv: " + the message + newline, on standard error.
void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A message, a pointer to --help, and exit status 2.
[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// While one lives, message() in its thread also appends its lines to
// `into`, and with `quiet` sends them nowhere else: a piece converted ahead
// of its turn keeps its messages until the pieces before it are written.
class MessageCapture {
  public:
    MessageCapture(std::string *into, bool quiet);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

  private:
    std::string *prev_into_;
    bool prev_quiet_;
};
// Sends lines that a quiet capture kept where message() would have.
void replay_messages(const std::string &lines);
// "a, b or c", for a message that names every choice.
std::string or_list(const std::vector<std::string_view> &names);

// One value an option argument may name.
template <typename T> struct Choice {
    std::string_view name;
    T value;
};
// The value that `arg` names among `choices`; else a usage error about
// `what` ("--illegal mode") that names them all.
template <typename T, size_t N>
T choose(std::string_view arg, const Choice<T> (&choices)[N], const char *what) {
    std::vector<std::string_view> names;
    for (const Choice<T> &c : choices) {
        if (c.name == arg) return c.value;
        names.push_back(c.name);
    }
    usage_error("invalid %s '%.*s' (%s)", what, static_cast<int>(arg.size()), arg.data(),
                or_list(names).c_str());
}

enum class Illegal { unset, stop, discard, replace, hex };
// What becomes of a character the target lacks (non_identical.cpp).
enum class NonIdentical { unset, stop, discard, hex, replace, translit };

struct Options;
// `-l`: each encoding of the modules found, with its aliases, then the
// pairs.  The exit status.
int list_modules(const Options &o);
// For a name no module or alias knows: "did you mean NAME, NAME for
// 'TYPED'?" with the nearest known names; empty when there are none.
std::string did_you_mean(const Options &o);

struct Options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_dir = nullptr;
    Illegal illegal = Illegal::unset;
    bool discard_c = false;
    int restore = 0;
    bool translit = false;
    NonIdentical non_identical = NonIdentical::unset;
    bool string_mode = false;
    bool skip_nul = false;
    bool keep_bom = false;
    bool dump = false;
    bool silent = false;
    bool list = false;
    bool check = false;
    bool no_progress = false;
    size_t buffer_size = 64 * 1024;
    // Parallel runs and trees (parallel.cpp, tree.cpp, report.cpp).
    unsigned jobs = 0; // 0: the cores this process may use
    uint64_t piece_size = 1024 * 1024;
    bool recursive = false, dereference = false, in_place = false, binary = false;
    const char *output_dir = nullptr;
    bool json_report = false;
    std::vector<const char *> files;

    // The behaviour word for icv_open().
    int flags() const;
};

// A handle for the conversion the options name; nullptr with errno and
// icv_last_error() set.
icv_handle *open_handle(const Options &o);

// Parses the command line; exits on --help, --version and usage errors.
Options parse_args(int argc, char **argv);
// Checks and settles the options of parallel runs and trees (parallel_options.cpp).
void check_parallel(Options &o);

NonIdentical parse_non_identical(std::string_view arg);
// The behaviour bits of a mode.
int non_identical_flags(NonIdentical n);
// Takes //TRANSLIT and //IGNORE off the target name `to_arg` into `o`.
void take_target_suffixes(Options &o, char *to_arg);

// Prints which transliteration library a handle of the module from `from`
// to `to` loads, or where none was found; false (reported) when memory ran
// out.
bool print_translit_library(const Options &o, const char *from, const char *to);

// Buffered writes to a descriptor (or, for a piece converted ahead of its
// turn, to memory); the first failure is kept and reported once by the
// caller.
class Writer {
  public:
    explicit Writer(int fd);
    explicit Writer(std::string *memory);
    void write(const char *p, size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    bool flush();
    int error() const { return error_; }

  private:
    void raw_write(const char *p, size_t n);
    int fd_;
    std::string *memory_ = nullptr;
    int error_ = 0;
    std::vector<char> buf_;
};

// Which of descriptors 0, 1 and 2 were closed when icvconv started; they
// now lead to /dev/null.
struct StandardDescriptors {
    bool in = false, out = false, err = false;
};
StandardDescriptors open_standard_descriptors();

// A file name as messages and reports show it: as it is, or quoted for a
// shell when it holds control bytes (quote.cpp).
std::string quoted_name(std::string_view name);

// One input the command line names; "-" is standard input.
struct Input {
    const char *name;
    bool is_stdin;
    std::string shown; // how messages name it
    const char *label() const { return shown.c_str(); }
};
// The inputs in order; a "-" after the first names nothing more to read.
std::vector<Input> inputs(const Options &o);

// Opens one input, or tells why it cannot be read; -1 for none.
int open_input(const Input &in, const StandardDescriptors &closed);

// The destination: standard output, or the file that -o names, written in
// place; when that file is also an input, a temporary file beside it that
// replaces it once the whole conversion has succeeded.
class Output {
  public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { discard(); }

    bool open(const Options &o, const StandardDescriptors &closed);
    // For trees: the file `name` replaced in place, or a new file `target`
    // (of the mode and owner of `like`) put there once complete.
    bool open_in_place(const char *name);
    bool open_new(const std::string &target, const struct stat &like);
    int fd() const { return fd_; }
    const std::string &label() const { return label_; }
    bool is_stdout() const { return to_stdout_; }
    // Finishes the output: closes the file, and puts a temporary one in
    // place.
    bool commit();
    // Closes the output; a temporary file is removed, leaving its target
    // as it was.
    void discard();

  private:
    bool open_beside(const char *name, const struct stat &st);
    bool open_temp(const struct stat &st);
    bool sync_directory() const;
    int fd_ = -1;
    bool to_stdout_ = false;
    std::string label_, temp_, target_;
};

// Removes the progress line from the terminal, if one is shown, so that a
// message starts at the beginning of a line; the next update draws it again.
void clear_progress_line();

// The progress line for a large regular input file on a terminal.
class Progress {
  public:
    void start(bool allowed, int fd, const char *label);
    void update(uint64_t done);
    // Removes the line, so that what follows on the terminal starts clean.
    void finish();

  private:
    bool active_ = false, shown_ = false;
    uint64_t total_ = 0;
    std::string label_;
    double start_ = 0, last_ = -1;
};

// One --dump line for the character `v` that came from input `offset`.
void dump_unit(Writer &w, uint64_t offset, uint32_t v);
// The --dump line of a hex form ("IL--B0") standing for illegal `bytes`.
void dump_hex_form(Writer &w, uint64_t offset, const std::string &form, const std::string &bytes);

// A Unicode form icvconv can read and write itself.
struct UnicodeForm {
    enum Kind { utf8, utf16, utf32 };
    const char *name; // as its module file names it
    Kind kind;
    bool big_endian; // as written; a marked form is read in the order of its mark
    bool marked;     // a byte-order mark at the start tells the order
    // The character at [p, p + n): its length, 0 when it is not all there.
    size_t decode(const char *p, size_t n, uint32_t &cp) const;
    // Bytes of one code unit: 1, 2 or 4.
    size_t unit_size() const { return kind == utf8 ? 1 : kind == utf16 ? 2 : 4; }
    // Appends the ASCII `text` in this form.
    void append_ascii(std::string_view text, std::string &out) const;
};
// The value of the unit of `size` bytes at p, in the given byte order.
inline uint32_t unit_value(const unsigned char *p, size_t size, bool big_endian) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(p[big_endian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    return v;
}
// Bytes of the UTF-8 character that `lead` starts.
inline size_t utf8_length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// The form of a target codeset as its module file names it, or nullptr.
const UnicodeForm *unicode_form(const char *codeset);
// Their names for a message: "UTF-8, ... or UCS-4BE".
std::string unicode_form_names();

// Line (counted by newlines) and column (in characters), both from 1, of
// the input reached, followed on the output as it goes by (positions.cpp).
struct Position {
    uint64_t line = 1, column = 1;
    void advance(const UnicodeForm &form, const char *p, size_t n);
};

// Over the whole characters of `form` in [p, p + n): the newline units,
// and the units that start a character after the last of them (all of them
// when there is none).
struct UnitTally {
    uint64_t newlines = 0, starts = 0;
};
// The tally of the longest start of [p, p + n) that whole 64-byte blocks
// make, taken with the processor's vector instructions; the bytes it
// covers, 0 when the processor has none that it uses (unit_tally.cpp).
size_t tally_blocks(const UnicodeForm &form, const unsigned char *p, size_t n, UnitTally &t);

// "B0 0A" for the bytes.
std::string hex_bytes(const char *p, size_t n);
// What an illegal sequence of a codeset is known to be elsewhere, or
// nullptr: a note for the message that reports it.
const char *illegal_note(const char *codeset, const char *p, size_t n);

enum class Status { ok, failed };

// Part of a regular file: input offsets [begin, end), input offset 0 being
// file offset `origin` (where standard input stood when icvconv started).
struct Range {
    uint64_t origin = 0, begin = 0, end = 0;
};

// Converts one input after another with one handle into one Writer.
class Converter {
  public:
    Converter(const Options &o, icv_handle *h, Writer &w);
    // It points into itself (the source's form in the order of its mark).
    Converter(const Converter &) = delete;
    Status convert_fd(int fd, const char *label);
    // Converts the piece `r` of the regular file at `fd`, one that starts
    // where no character and no hex form spans, as part of the input
    // `label` whose output had reached `out` and its input `in` there.
    // The counts are the piece's; pieces of one input go through one
    // Converter, which tells a failure to count once.
    Status convert_range(int fd, const Range &r, const char *label, const Position &out,
                         const Position &in);
    const Position &position() const { return pos_; }
    const Position &input_position() const { return in_pos_; }
    // Where the first error of the input was (with --check, its first
    // illegal sequence); line and column 0 where they cannot be followed.
    struct Stop {
        bool known = false;
        uint64_t offset = 0, line = 0, column = 0;
    };
    const Stop &first_stop() const { return stop_; }
    void set_progress_allowed(bool b) { progress_allowed_ = b; }
    // Illegal sequences that the last input had and that were dropped,
    // replaced or (with --check) reported; counted only when icvconv
    // handles illegal input itself.
    uint64_t illegal_count() const { return illegal_; }
    bool counts_illegal() const { return own_illegal_; }
    // Characters the target lacks that the last input had and that went on
    // as the --non-identical mode says (or, with --check, were reported),
    // and the first of them ("U+00E9 at line 2, column 2, byte offset 6").
    uint64_t non_identical_count() const { return non_id_; }
    const std::string &first_non_identical() const { return first_non_id_; }
    // The target's Unicode form, when icvconv can read it.
    const UnicodeForm *form() const { return form_; }

  private:
    // An error already told to the user.
    static constexpr int reported = -1;

    // A character the target lacks stopped the conversion; it has been
    // told, and nothing the handle holds may follow it.
    static constexpr int stopped_non_identical = -2;

    int call(char **ip, size_t *il, uint64_t offset);
    bool may_have_met_non_identical(size_t r, size_t taken) const;
    bool converted_one(size_t r, int err, size_t taken) const;
    size_t find_non_identical(const char *before, size_t n, size_t &clen, size_t &tail);
    void took(const char *before, size_t taken);
    bool stopped_at_non_identical(const char *before, size_t taken, uint64_t offset,
                                  const char *out, const char *out_end, size_t r, int err);
    void report_non_identical(const char *p, size_t len, uint64_t offset);
    std::string describe_non_identical(const char *p, size_t len, uint64_t offset,
                                       const Position &at) const;
    void count_non_identical(const char *before, size_t taken, uint64_t offset, size_t r);
    void note_non_identical(const char *p, size_t len, uint64_t offset, const Position &at);
    void hint_illegal() const;
    void hint_non_identical() const;
    // --check can go through the input: the output or the input is a
    // Unicode form, which positions are followed in.
    bool check_possible() const { return form_ != nullptr || source_form_ != nullptr; }
    Status convert_stream(int fd);
    Status stream_stopped(int err, uint64_t at, const char *p, size_t left);
    int convert_chunk(char *&p, size_t &left, uint64_t base);
    int convert_by_char(char *&p, size_t &left, uint64_t base);
    Status convert_string(int fd);
    bool read_whole(int fd, std::vector<char> &data);
    Status string_stopped(int err, const std::vector<char> &data, size_t inlen);
    void emit(uint64_t in_offset, const char *begin, const char *end, bool text = true);
    bool grow_output();
    bool flush_handle(uint64_t at);
    void report_illegal(uint64_t at, const char *p, size_t avail);
    size_t illegal_length(const char *p, size_t avail) const;
    size_t sequence_length(const char *p, size_t avail) const;
    void take_illegal(uint64_t at, const char *p, size_t len, const char *what);
    void check_line(uint64_t at, const char *p, size_t len, const char *what);
    Status input_ended(uint64_t at, const char *p, size_t carry);
    void report_incomplete(uint64_t at) const;
    void report_failure(uint64_t at, int err) const;
    std::string where() const;
    void note_stop(uint64_t at, bool known_position, const Position &p) const;
    ssize_t read_input(int fd, char *p, size_t n, uint64_t at);

    const Options &opt_;
    icv_handle *h_;
    Writer &out_;
    const char *label_ = "";
    std::vector<char> in_, outbuf_;
    size_t natural_out_ = 0;
    Progress progress_;
    bool progress_allowed_ = false;
    const char *from_ = ""; // the source codeset as its module file names it
    const UnicodeForm *form_ = nullptr;
    bool positions_ = false;   // lines and columns can be followed on the output
    bool own_illegal_ = false; // icvconv, not the module, handles illegal input
    Position pos_;
    uint64_t illegal_ = 0;
    uint64_t non_id_ = 0;
    std::string first_non_id_;
    bool count_failed_ = false;
    // For characters the target lacks: the source's Unicode form, when it
    // has one, and the input position reached in it.
    const UnicodeForm *source_form_ = nullptr;
    Position in_pos_;
    std::string units_; // what stands for one illegal sequence, or its --check line
    // What a scratch converter is shown before a call's input, so that it
    // reads it as the call did: the last unit taken of a UCS-4 source, the
    // mark of a marked one (non_identical.cpp, marks.cpp).
    std::string unit_before_;
    bool ranged_ = false; // reading the piece range_ rather than to the end
    Range range_;
    mutable Stop stop_;
    // The byte-order mark dropped at the start of each input, when the
    // source is UTF-8 or UTF-16 and the target no Unicode form (empty
    // otherwise); whether the start is still to be looked at.
    std::string_view bom_;
    bool bom_pending_ = false;
    bool bom_decided(char *&p, size_t &left);
    // A source or target whose byte order a mark at the start tells (marks.cpp):
    // the source's form in the order of the input's start, whether that is
    // yet to be seen, whether the output's mark is yet to be passed over.
    // The bytes of the source's mark that the current call took (0 but at
    // the start).
    UnicodeForm read_form_{};
    bool source_mark_pending_ = false;
    bool output_mark_pending_ = false;
    size_t mark_taken_ = 0;
    void start_marks();
    bool marked_source() const { return source_form_ == &read_form_; }
    size_t source_mark(const char *before, size_t taken);
    void remember_mark();
    size_t output_mark(const char *begin, size_t n);
};

// What --check found, input after input, and its summary line.
struct CheckTally {
    uint64_t files = 0, ok = 0, bad = 0, unreadable = 0, sequences = 0;
    uint64_t lacking = 0, characters = 0; // files with characters the target lacks
    // One input: "LABEL: ok" goes to `report` when it had no illegal input
    // and no character the target lacks.
    void add(Writer &report, const std::string &label, bool readable, Status st, uint64_t illegal,
             uint64_t non_id);
    // The summary line; `to` names the target.
    std::string summary(const char *to) const;
    int status() const;
};

// --check: reads every input, writes no text, and reports on standard
// output each illegal sequence with its line and column, or "ok", then a
// summary.  Returns the exit status.
int check_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                 Writer &report);

} // namespace icvconv

#endif
