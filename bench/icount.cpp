/*
 * Walks pairs, inputs, peers and call patterns in nested order, opening one converter per peer and
 * input and reusing it for each call pattern. A peer that cannot be opened is skipped before its
 * label is printed, so labels and measured runs stay one to one.
 */
#include "icount.h"

#include <cstdio>

namespace {

void ignore(void *, const unsigned char *, size_t) {}

} // namespace

// Only what happens inside this function is counted: opening the
// converter, making the inputs and the process's start stay outside.
extern "C" __attribute__((noinline)) bool
bench_measured_conversion(converter *c, const std::string *in, const call_pattern *cp,
                          std::vector<unsigned char> *buf) {
    return run_pattern(*c, *in, *cp, *buf, sink{ignore, nullptr});
}

void run_icount(const std::vector<measured_pair> &pairs) {
    for (const auto &mp : pairs)
        for (size_t i = 0; i < mp.inputs.size(); ++i)
            for (peer p : all_peers) {
                const bench_input &in = mp.inputs[i];
                converter_ptr c = open_peer(mp, p);
                if (c == nullptr) continue;
                for (const auto &cp : patterns) {
                    // Four output bytes for each given byte and 64 spare: 100 given bytes get a
                    // buffer of 464.
                    std::vector<unsigned char> buf(4 * mp.given[i].size() + 64);
                    std::printf("icount %s %s %s%s %zu\n", pair_label(*mp.pair).c_str(),
                                in.name.c_str(), peer_name(p), cp.suffix, in.chars);
                    std::fflush(stdout);
                    if (!bench_measured_conversion(c.get(), &mp.given[i], &cp, &buf))
                        die(in.name + ": " + peer_name(p) + " failed");
                }
            }
}
