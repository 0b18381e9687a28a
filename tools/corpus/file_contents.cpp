/*
 * Reads a whole file in binary mode, telling an empty file from one that will not open.
 */
#include "file_contents.h"

#include <fstream>
#include <iterator>

std::optional<std::string> file_contents(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) return std::nullopt;
    return data;
}
