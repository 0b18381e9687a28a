// Codeset names as the host library takes them: which spellings it refuses
// outright, and the aliases and case-blind matching that turn what a user
// typed into the name a module file carries.  Not installed.
#ifndef ICV_NAMES_H
#define ICV_NAMES_H

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace icv_names {

// A name reaches the file system only as part of "FROM%TO.so", so anything
// that could make that string leave the directory (or be split differently)
// is refused before any path is built.
enum class Fault { none, empty, leading_dot, slash, percent, control, too_long };
// Leaves room for the other name, the '%' and ".so" in one file name.
constexpr size_t max_name_length = NAME_MAX / 2 - 4;
Fault name_fault(std::string_view name);

// Equal but for the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b);

// The same codeset's name as users type it: equal but for the case of ASCII
// letters and for '-' and '_', which count as the same and as absent
// ("utf16le", "UTF_16LE" and "UTF-16LE" are one name).
bool same_codeset(std::string_view a, std::string_view b);

struct Alias {
    std::string alias, name;
};

// Every alias in effect for modules in `dirs`: the built-in ones, then those
// of each directory's "aliases" file in order.  An alias that is already
// taken, as same_codeset sees it (a built-in name included), keeps its first meaning,
// so a file can add names but never change what a built-in one means.
// Throws std::bad_alloc when memory runs out, also inside the C library.
std::vector<Alias> alias_table(const std::vector<std::string> &dirs);

// Tells the name a typed one stands for: a built-in name or alias, else an
// alias of a directory's file, else the typed name as it is.  The files are
// read only when the built-in table does not know a name, and then once.
class Resolver {
  public:
    explicit Resolver(const std::vector<std::string> &dirs) : dirs_(dirs) {}
    // Throws std::bad_alloc.
    std::string operator()(std::string_view typed);

  private:
    const std::vector<std::string> &dirs_;
    std::optional<std::vector<Alias>> table_;
};

// The entry of `dir` named `file` ignoring case, if there is one (the first
// in the directory's order).  Throws std::bad_alloc; a directory that cannot
// be read for another reason holds no such entry.
std::optional<std::string> entry_ignoring_case(const std::string &dir, std::string_view file);

} // namespace icv_names

#endif
