// What some illegal sequences are known to be elsewhere.  Other converters'
// CP949 decodes A2E6 and A2E7, which this table leaves unmapped: said in the
// message, a user sees why text that converts elsewhere stops here.
#include "icvconv.h"

#include <cstring>

namespace icvconv {

namespace {

struct Note {
    const char *codeset;
    const char *bytes;
    const char *text;
};

constexpr Note notes[] = {
    {"MS-CP949", "\xA2\xE6",
     "A2E6 is \xE2\x82\xAC U+20AC in later editions of the code page, which WINDOWS-949 (CP949) "
     "reads; this table predates it"},
    {"MS-CP949", "\xA2\xE7",
     "A2E7 is \xC2\xAE U+00AE in later editions of the code page, which WINDOWS-949 (CP949) reads; "
     "this table predates it"},
};

} // namespace

const char *illegal_note(const char *codeset, const char *p, size_t n) {
    for (const Note &note : notes)
        if (std::strcmp(note.codeset, codeset) == 0 && std::strlen(note.bytes) == n &&
            std::memcmp(note.bytes, p, n) == 0)
            return note.text;
    return nullptr;
}

} // namespace icvconv
