// Where the host library looks for modules.  Not installed.
#ifndef ICV_DIRS_H
#define ICV_DIRS_H

#include <string>
#include <string_view>
#include <vector>

namespace icv_dirs {

// The directories icv_open() searches, in order: each of ICV_MODULE_PATH,
// then default_dir(), then the directory configured at build time when it
// is another one.  Throws std::bad_alloc.
std::vector<std::string> search_path();

// "iconv" beside the file this library was loaded from, or the configured
// directory when the library cannot tell where that is.
const char *default_dir();

// The directories a module directory argument stands for: itself, or
// search_path() when there is none.  Throws std::bad_alloc.
std::vector<std::string> dirs_for(const char *module_dir);

// `file` in `dir`, with one '/' between them.
std::string join(std::string_view dir, std::string_view file);

} // namespace icv_dirs

#endif
