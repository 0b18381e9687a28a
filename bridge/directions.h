/* The conversions this bridge offers the C library, one record each: the
 * names its configuration file uses for both ends, the sizes it asks a step
 * to declare, and the routine that converts. */
#ifndef BRIDGE_DIRECTIONS_H
#define BRIDGE_DIRECTIONS_H

#include <cstddef>
#include <string_view>

namespace bridge {

// What a run did besides converting: characters replaced or skipped (the
// C library's irreversible count), and whether any was skipped.
struct tally {
    size_t irreversible;
    bool skipped;
};

// Converts [*in, inend) into [*out, outend) and answers with a gconv status
// (__GCONV_EMPTY_INPUT when all input was taken); `flags` are the step
// data's.
using convert_fn = int (*)(const unsigned char **in, const unsigned char *inend,
                           unsigned char **out, unsigned char *outend, int flags, tally *t);

struct direction {
    const char *from; // as in the configuration, without the trailing "//"
    const char *to;
    int min_needed_from, max_needed_from;
    int min_needed_to, max_needed_to;
    convert_fn convert;
    // Written once before the first character of a conversion (the
    // byte-order mark of a form that has one), see bom_forms.h.
    std::string_view mark{};
};

// The direction between two names as the C library passes them (with or
// without trailing slashes, in any case), or null.
const direction *find_direction(const char *from, const char *to);

// Whether `d` converts between the two names as find_direction matches them.
bool converts_between(const direction &d, const char *from, const char *to);

} // namespace bridge

#endif
