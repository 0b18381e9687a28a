// Text to convert, made at run time from what the machine has: the strings
// of the installed GNU message catalogs, and generated Hangul where there
// are none.  Shared by the tests and the benchmark so that both read the
// catalogs the same way.
#ifndef ICV_CORPUS_H
#define ICV_CORPUS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

// Where a Debian system keeps its Korean translations.
inline constexpr const char *korean_catalog_dir = "/usr/share/locale/ko/LC_MESSAGES";

// The messages of one or more catalogs, in UTF-8 as the catalogs hold them:
// originals[i] is translated by translations[i].  A message's context is
// dropped and its plural forms are joined by newlines.
struct catalog {
    std::vector<std::string> originals, translations;
};

// Appends the messages of a catalog image (either byte order), without the
// header entry.  False, with `cat` unchanged, when the image is not a
// catalog or any table entry points outside it.
bool parse_mo(std::string_view image, catalog &cat);

// Every *.mo file of `dir` in name order, so a machine gives the same text
// on every run; files that are not catalogs are skipped.  `files_used`
// receives how many were read.
catalog read_catalogs(const std::string &dir, size_t *files_used = nullptr);

// The Hangul syllables (U+AC00..U+D7A3) of a UTF-8 text, everything else
// dropped.
std::string hangul_only(std::string_view utf8);

// `count` Hangul syllables in UTF-8 drawn from all 11172 with a fixed seed
// and a skew toward the start of the block, as real text favours the common
// syllables.
std::string generated_hangul(size_t count);

} // namespace corpus

#endif
