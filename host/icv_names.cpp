// Codeset names: the refused spellings, the built-in aliases, a module
// directory's "aliases" file and case-blind matching of module files.
#include "icv_names.h"
#include "icv_dirs.h"
#include "icv_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace icv_names {

namespace {

// The names this project's modules carry and what users commonly call them.
struct Builtin {
    const char *name;
    const char *aliases[ICV_MAX_ALIASES];
};
#define ICV_UNPAREN(...) __VA_ARGS__
#define X(name, aliases, glibc, icu, python) {name, {ICV_UNPAREN aliases}},
constexpr Builtin builtin[] = {ICV_ENCODINGS(X)};
#undef X
#undef ICV_UNPAREN

const char *builtin_name(std::string_view typed) {
    for (const Builtin &b : builtin) {
        if (same_codeset(typed, b.name)) return b.name;
        for (const char *a : b.aliases)
            if (a != nullptr && same_codeset(typed, a)) return b.name;
    }
    return nullptr;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The words of one line of an aliases file, up to a '#'.
std::vector<std::string_view> words(std::string_view line) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> out;
    size_t i = 0;
    while (true) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        if (i == line.size()) return out;
        size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        out.push_back(line.substr(start, i - start));
    }
}

// Adds the alias a line defines, if it defines one: exactly two usable
// names, the first not yet taken.  Anything else defines nothing.
void add_line(std::string_view line, std::vector<Alias> &table) {
    std::vector<std::string_view> w = words(line);
    if (w.size() != 2 || name_fault(w[0]) != Fault::none || name_fault(w[1]) != Fault::none ||
        same_codeset(w[0], w[1]) || builtin_name(w[0]) != nullptr)
        return;
    for (const Alias &e : table)
        if (same_codeset(e.alias, w[0])) return;
    table.push_back({std::string(w[0]), std::string(w[1])});
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// What getline() allocates, freed however the reading ends.
struct LineBuffer {
    char *text = nullptr;
    size_t room = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { std::free(text); }
};

// An aliases file no larger than this is read; a few hundred thousand
// aliases fit, and nothing larger is a list of names.
constexpr off_t max_aliases_size = 1024 * 1024;

void skipped(const std::string &path, const char *why) {
    std::fprintf(stderr, "icvhost: warning: %s skipped: %s\n", path.c_str(), why);
}

// The aliases file of `dir`, opened for reading when it is a regular file of
// a sane size; nullptr otherwise.  Opening does not wait: a FIFO there would
// hang every lookup, a link to a device would be read until memory runs
// out.  Such a file is skipped with a warning on standard error.
FILE *open_aliases(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOMEM) throw std::bad_alloc();
        return nullptr;
    }
    struct stat st;
    const char *why = fstat(fd, &st) != 0             ? "cannot be examined"
                      : !S_ISREG(st.st_mode)          ? "not a regular file"
                      : st.st_size > max_aliases_size ? "larger than 1 MiB"
                                                      : nullptr;
    FILE *f = why == nullptr ? fdopen(fd, "r") : nullptr;
    if (f != nullptr) return f;
    const int err = errno;
    close(fd);
    if (why == nullptr && err == ENOMEM) throw std::bad_alloc();
    skipped(path, why != nullptr ? why : std::strerror(err));
    return nullptr;
}

// A missing or unreadable file adds nothing; only lack of memory is the
// caller's concern.  What grows while it is read is cut at the bound.
void add_file(const std::string &dir, std::vector<Alias> &table) {
    std::string path = icv_dirs::join(dir, "aliases");
    std::unique_ptr<FILE, FileCloser> f(open_aliases(path));
    if (f == nullptr) return;
    LineBuffer line;
    errno = 0;
    off_t read = 0;
    for (ssize_t n; read <= max_aliases_size && (n = getline(&line.text, &line.room, f.get())) >= 0;
         errno = 0) {
        read += n;
        if (read <= max_aliases_size)
            add_line(std::string_view(line.text, static_cast<size_t>(n)), table);
    }
    if (errno == ENOMEM) throw std::bad_alloc();
}

} // namespace

Fault name_fault(std::string_view name) {
    if (name.empty()) return Fault::empty;
    if (name[0] == '.') return Fault::leading_dot;
    for (char c : name) {
        if (c == '/') return Fault::slash;
        if (c == '%') return Fault::percent;
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Fault::control;
    }
    return name.size() > max_name_length ? Fault::too_long : Fault::none;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool same_codeset(std::string_view a, std::string_view b) {
    auto skip = [](std::string_view s, size_t i) {
        while (i < s.size() && (s[i] == '-' || s[i] == '_'))
            ++i;
        return i;
    };
    size_t i = skip(a, 0), j = skip(b, 0);
    while (i < a.size() && j < b.size()) {
        if (ascii_lower(a[i]) != ascii_lower(b[j])) return false;
        i = skip(a, i + 1);
        j = skip(b, j + 1);
    }
    return i == a.size() && j == b.size();
}

std::vector<Alias> alias_table(const std::vector<std::string> &dirs) {
    std::vector<Alias> table;
    for (const Builtin &b : builtin)
        for (const char *a : b.aliases)
            if (a != nullptr) table.push_back({a, b.name});
    for (const std::string &d : dirs)
        add_file(d, table);
    return table;
}

std::string Resolver::operator()(std::string_view typed) {
    if (const char *b = builtin_name(typed)) return b;
    if (!table_) table_ = alias_table(dirs_);
    for (const Alias &e : *table_)
        if (same_codeset(e.alias, typed)) return e.name;
    return std::string(typed);
}

std::optional<std::string> entry_ignoring_case(const std::string &dir, std::string_view file) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        if (errno == ENOMEM) throw std::bad_alloc();
        return std::nullopt;
    }
    // The smallest of several matches, so the choice does not depend on the
    // order the file system keeps.
    std::optional<std::string> found;
    try {
        while (struct dirent *e = readdir(d)) {
            std::string_view name(e->d_name);
            if (same_name(name, file) && (!found || name < *found)) found = std::string(name);
        }
    } catch (...) {
        closedir(d);
        throw;
    }
    closedir(d);
    return found;
}

} // namespace icv_names
