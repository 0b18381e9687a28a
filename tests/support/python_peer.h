// Python's codecs as a peer: runs a script with python3 and hands back what
// it printed, one string per line.
#ifndef ICV_TEST_PYTHON_PEER_H
#define ICV_TEST_PYTHON_PEER_H

#include <optional>
#include <string>
#include <vector>

// Nothing when python3 cannot be run or the script fails.
std::optional<std::vector<std::string>> python_lines(const std::string &script);

#endif
