// The one file reader of the tests and the benchmark.
#ifndef ICV_TEST_FILE_CONTENTS_H
#define ICV_TEST_FILE_CONTENTS_H

#include <optional>
#include <string>

// The whole of the file at `path`; nothing when it cannot be read.
std::optional<std::string> file_contents(const std::string &path);

#endif
