// What one run measures: every pair whose module is built, on every input,
// by every converter, in both call patterns.
#ifndef ICV_BENCH_SUITE_H
#define ICV_BENCH_SUITE_H

#include <optional>
#include <string>
#include <vector>

#include "inputs.h"
#include "pairs.h"
#include "peers.h"

enum class peer { module, glibc, icu, encoding_rs };
inline constexpr peer all_peers[] = {peer::module, peer::glibc, peer::icu, peer::encoding_rs};
const char *peer_name(peer p);

// One call over the whole input, or a host's 4 KiB reads into a 16 KiB
// buffer.
struct call_pattern {
    const char *suffix;
    size_t chunk, room; // 0: the whole input, all of its output
};
inline constexpr call_pattern patterns[] = {{"", 0, 0}, {"_4k", 4096, 16384}};

struct measured_pair {
    const conversion_pair *pair;
    std::shared_ptr<const module_entry_points> module;
    // The inputs as the pair's code page has them: EUC-KR's without what
    // KS X 1001 lacks, the others' as they are.
    std::vector<bench_input> inputs;
    // Per input, what each converter is given (the input's bytes, or their
    // Unicode form when the pair writes the code page) and the module's output.
    std::vector<std::string> given, expected;
    std::string one_chars; // two-byte characters for one-character calls
};

// Nothing for a peer that lacks the pair or that the benchmark is built without.
converter_ptr open_peer(const measured_pair &p, peer which);

// The pairs whose module exists in `module_dir` and that have a benchmark
// `filter` names (a benchmark filter; empty for all), with every converter's
// output checked equal to the module's on every input in both patterns,
// and one character per call; any difference stops the program.
std::vector<measured_pair> verified_pairs(const std::string &module_dir,
                                          const std::vector<bench_input> &inputs,
                                          const std::string &filter);

// The same pairs with what they are given but unchecked and with no
// expected output; one of them, or nothing when its module is not built.
std::vector<measured_pair> loaded_pairs(const std::string &module_dir,
                                        const std::vector<bench_input> &inputs,
                                        const std::string &filter);
std::optional<measured_pair> loaded_pair(const std::string &module_dir, const conversion_pair &p,
                                         const std::vector<bench_input> &inputs);

// Runs `c` over `in` in pattern `cp`, handing the output to `s`.
bool run_pattern(converter &c, const std::string &in, const call_pattern &cp,
                 std::vector<unsigned char> &buf, const sink &s);

// Two-byte characters of the korean input for one-character calls.
std::string small_call_chars(const std::vector<bench_input> &inputs, size_t count);

#endif
