#include "python_peer.h"

#include <cstdio>
#include <cstdlib>

std::optional<std::vector<std::string>> python_lines(const std::string &script) {
    // Through the environment, so that the script needs no shell quoting.
    if (setenv("ICV_PYTHON_SCRIPT", script.c_str(), 1) != 0) return std::nullopt;
    FILE *p = popen("python3 -c \"$ICV_PYTHON_SCRIPT\" 2>/dev/null", "r");
    if (p == nullptr) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    if (pclose(p) != 0) return std::nullopt;
    return lines;
}
