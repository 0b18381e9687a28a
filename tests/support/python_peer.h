// Python's codecs as a peer: runs a script with python3 and hands back what
// it wrote.
#ifndef ICV_TEST_PYTHON_PEER_H
#define ICV_TEST_PYTHON_PEER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What `script` writes to its standard output, run by python3 with `input`
// on its standard input and `args` as sys.argv[1:]; nothing when python3
// cannot be run or the script fails.
std::optional<std::string> python_output(const std::string &script, const std::string &input = "",
                                         const std::vector<std::string> &args = {});
// The same, one string per line.
std::optional<std::vector<std::string>> python_lines(const std::string &script,
                                                     const std::string &input = "",
                                                     const std::vector<std::string> &args = {});
// Whether python3 runs and has the cp949 codec.
bool python_available();

// Python's encoder of `codec`: every value of the Basic Multilingual Plane
// that it encodes as one code of at most two bytes (not euc_kr's eight-byte
// composed syllables), with its bytes; nothing when python3 fails.
std::optional<std::map<uint32_t, std::string>> python_codes_of(const std::string &codec);

// Python's cp949 encoder: every value of the Basic Multilingual Plane that
// it encodes, with its bytes (a double-byte code page has no code above
// it); nothing when python3 fails.
std::optional<std::map<uint32_t, std::string>> python_cp949_codes();

#endif
