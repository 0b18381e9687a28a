// The parts of icvconv and what they share.  icvconv converts files with an
// icv module, in the manner of iconv(1): options.cpp reads the command
// line (non_identical.cpp the choices for characters the target lacks),
// message.cpp words what goes to standard error, descriptors.cpp makes
// sure of descriptors 0 to 2, inputs.cpp opens the inputs, output.cpp opens the destination,
// writer.cpp buffers writes to it, progress.cpp draws the progress line, dump.cpp formats --dump
// lines, unicode_form.cpp reads and writes the Unicode forms, convert*.cpp drive the module,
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

namespace icvconv {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

extern const char *const prog;

// "icvconv: " + the message + newline, on standard error.
void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A message, a pointer to --help, and exit status 2.
[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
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
    std::vector<const char *> files;

    // The behaviour word for icv_open().
    int flags() const;
};

// Parses the command line; exits on --help, --version and usage errors.
Options parse_args(int argc, char **argv);

NonIdentical parse_non_identical(std::string_view arg);
// The behaviour bits of a mode.
int non_identical_flags(NonIdentical n);
// Takes //TRANSLIT and //IGNORE off the target name `to_arg` into `o`.
void take_target_suffixes(Options &o, char *to_arg);

// Buffered writes to a descriptor; the first failure is kept and reported
// once by the caller.
class Writer {
  public:
    explicit Writer(int fd);
    void write(const char *p, size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    bool flush();
    int error() const { return error_; }

  private:
    void raw_write(const char *p, size_t n);
    int fd_;
    int error_ = 0;
    std::vector<char> buf_;
};

// Which of descriptors 0, 1 and 2 were closed when icvconv started; they
// now lead to /dev/null.
struct StandardDescriptors {
    bool in = false, out = false, err = false;
};
StandardDescriptors open_standard_descriptors();

// One input the command line names; "-" is standard input.
struct Input {
    const char *name;
    bool is_stdin;
    // How messages name it.
    const char *label() const { return is_stdin ? "(standard input)" : name; }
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
    int fd_ = -1;
    bool to_stdout_ = false;
    std::string label_, temp_, target_;
};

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

// A Unicode form icvconv can read and write itself.
struct UnicodeForm {
    enum Kind { utf8, utf16, utf32 };
    const char *name; // as its module file names it
    Kind kind;
    bool big_endian;
    // The character at [p, p + n): its length, 0 when it is not all there.
    size_t decode(const char *p, size_t n, uint32_t &cp) const;
    // Bytes of one code unit: 1, 2 or 4.
    size_t unit_size() const { return kind == utf8 ? 1 : kind == utf16 ? 2 : 4; }
    // Appends the ASCII `text` in this form.
    void append_ascii(std::string_view text, std::string &out) const;
};
// The form of a target codeset as its module file names it, or nullptr.
const UnicodeForm *unicode_form(const char *codeset);
// Their names for a message: "UTF-8, ... or UCS-4BE".
std::string unicode_form_names();

// Line (counted by newlines) and column (in characters), both from 1, of
// the input reached, followed on the output as it goes by.
struct Position {
    uint64_t line = 1, column = 1;
    void advance(const UnicodeForm &form, const char *p, size_t n);
};

// "B0 0A" for the bytes.
std::string hex_bytes(const char *p, size_t n);
// What an illegal sequence of a codeset is known to be elsewhere, or
// nullptr: a note for the message that reports it.
const char *illegal_note(const char *codeset, const char *p, size_t n);

enum class Status { ok, failed };

// Converts one input after another with one handle into one Writer.
class Converter {
  public:
    Converter(const Options &o, icv_handle *h, Writer &w);
    Status convert_fd(int fd, const char *label);
    void set_progress_allowed(bool b) { progress_allowed_ = b; }
    // Illegal sequences that the last input had and that were dropped,
    // replaced or (with --check) reported; counted only when icvconv
    // handles illegal input itself.
    uint64_t illegal_count() const { return illegal_; }
    bool counts_illegal() const { return own_illegal_; }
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
    bool stopped_at_non_identical(const char *before, size_t taken, uint64_t offset,
                                  const char *out, const char *out_end);
    void report_non_identical(const char *p, size_t len, uint64_t offset);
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
    void take_illegal(uint64_t at, const char *p, size_t len, const char *what);
    Status input_ended(uint64_t at, const char *p, size_t carry);
    void report_incomplete(uint64_t at) const;
    void report_failure(uint64_t at, int err) const;
    std::string where() const;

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
    // For characters the target lacks: the source's Unicode form, when it
    // has one, and the input position reached in it.
    const UnicodeForm *source_form_ = nullptr;
    Position in_pos_;
    // The byte-order mark dropped at the start of each input, when the
    // source is UTF-8 or UTF-16 and the target no Unicode form (empty
    // otherwise); whether the start is still to be looked at.
    std::string_view bom_;
    bool bom_pending_ = false;
    bool bom_decided(char *&p, size_t &left);
};

// --check: reads every input, writes no text, and reports on standard
// output each illegal sequence with its line and column, or "ok", then a
// summary.  Returns the exit status.
int check_inputs(const Options &o, const StandardDescriptors &closed, Converter &conv,
                 Writer &report);

} // namespace icvconv

#endif
