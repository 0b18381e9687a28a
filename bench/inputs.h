// The four inputs, made at run time from what the machine has.
#ifndef ICV_BENCH_INPUTS_H
#define ICV_BENCH_INPUTS_H

#include <string>
#include <vector>

struct bench_input {
    std::string name;
    std::string bytes; // CP949
    size_t chars;      // characters in `bytes`
};

struct text_sources {
    std::string sample_path; // CP949 text for machines without Korean catalogs
    std::string module_dir;  // where the first pair's module is
};

// Each about `target` bytes: "korean" (the translations of the system's
// Korean message catalogs, or the sample text when there are none),
// "hangul" (only the syllables of that text, or generated ones), "ascii"
// (the catalogs' English originals, or a generated sentence) and "codes"
// (every code the peers and the module map, cycled).  Only pieces on which the C library
// and ICU (when present) agree are used: the point is to time the same
// work, not to referee mapping choices.
std::vector<bench_input> make_inputs(size_t target, const text_sources &src);

// The same, one input only; nothing when `name` is not one of them.
std::vector<bench_input> make_input(const std::string &name, size_t target,
                                    const text_sources &src);

#endif
