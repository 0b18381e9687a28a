// Helpers shared by the host tests: scratch directories, files and running
// programs; with them the peers of every test (tests/support).
#ifndef HOST_TEST_SUPPORT_H
#define HOST_TEST_SUPPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../support/c_iconv.h"
#include "../support/fail.h"

namespace host_test {

// A fresh directory, removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
std::vector<std::string> list_dir(const std::string &path);

// Aliases and the names they stand for.
using Aliases = std::vector<std::pair<std::string, std::string>>;
// The names users type for this project's codesets, as documented, in the
// order the library gives them.
extern const Aliases documented_aliases;

// UCS-4LE bytes of the given code points.
std::string ucs4le(const std::vector<uint32_t> &cps);

// The UTF-8 form of a value below 0x200000 by the bit layout alone, so also
// of a surrogate or a value beyond U+10FFFF.
std::string utf8_of(uint32_t cp);

// "B0 0A" for the given bytes.
std::string hex_bytes(const std::string &bytes);

// Every two-byte CP949 code that glibc accepts, except where our module is
// documented to differ (0xA2E6, 0xA2E7, rows 0xC9 and 0xFE), each followed by
// an ASCII byte from a rotating set, so that character lengths alternate.
std::string cp949_peer_text();

struct RunResult {
    int status = -1;       // exit status, or -1 if killed by a signal
    std::string out, err;  // standard output and standard error
    long max_rss_kib = -1; // peak resident size of the program, with measure_rss
};

struct RunOptions {
    std::string stdin_data;
    std::optional<std::string> stdin_file;  // read standard input from this file instead
    std::optional<std::string> stdout_file; // send standard output here, not captured
    std::vector<std::pair<std::string, std::optional<std::string>>> env; // set / unset
    bool measure_rss = false; // run through rss_probe to learn the peak resident size
    bool close_stdin = false, close_stdout = false; // start the program with them closed
    int uid = -1; // from root: run as this user and group, with no other groups

    RunOptions &set_env(const std::string &name, const std::string &value) {
        env.emplace_back(name, value);
        return *this;
    }
};

inline RunOptions input(const std::string &data) {
    RunOptions o;
    o.stdin_data = data;
    return o;
}
inline RunOptions input_file(const std::string &path) {
    RunOptions o;
    o.stdin_file = path;
    return o;
}
inline RunOptions output_file(const std::string &path) {
    RunOptions o;
    o.stdout_file = path;
    return o;
}

RunResult run(const std::vector<std::string> &argv, const RunOptions &opt = {});

} // namespace host_test

#endif
