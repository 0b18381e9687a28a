// icv_stream_digest: runs random conversion cases on one build's module
// file, host library or C library bridge and prints one digest a case, so
// that two builds can be compared line for line (tools/compare_builds.sh).
//
//   icv_stream_digest module|host|iconv WHERE FROM TO SEED CASES [FIRST] [--trace]
//
// WHERE is the module file, the directory of libicvhost.so.1, or the gconv
// directory named in GCONV_PATH.  FROM may be NAME=FORM: opened as NAME,
// with inputs made for the codeset FORM (an alias).  Case i runs from SEED
// and i alone, so
// `CASES` 1 with `FIRST` i and --trace prints case i's every call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "case_runner.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: icv_stream_digest module|host|iconv WHERE FROM TO SEED CASES "
                         "[FIRST] [--trace]\n");
    return 2;
}

std::unique_ptr<cmp::driver> make_driver(const std::string &how, const std::string &where,
                                         const std::string &from, const std::string &to) {
    if (how == "module") return cmp::module_driver(where);
    if (how == "host") return cmp::host_driver(where, from, to);
    if (how == "iconv") return cmp::iconv_driver(where, from, to);
    std::fprintf(stderr, "icv_stream_digest: no way to drive \"%s\"\n", how.c_str());
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    bool trace = argc > 1 && std::strcmp(argv[argc - 1], "--trace") == 0;
    int args = argc - trace;
    if (args != 7 && args != 8) return usage();
    std::string from = argv[3], form_name = from;
    if (size_t eq = from.find('='); eq != std::string::npos)
        form_name = from.substr(eq + 1), from.resize(eq);
    cmp::form f;
    if (!cmp::form_of(form_name, &f)) {
        std::fprintf(stderr, "icv_stream_digest: no inputs for \"%s\"\n", form_name.c_str());
        return 2;
    }
    auto d = make_driver(argv[1], argv[2], from, argv[4]);
    if (!d) return 2;
    uint64_t seed = std::strtoull(argv[5], nullptr, 0);
    unsigned long cases = std::strtoul(argv[6], nullptr, 0);
    unsigned long first = args == 8 ? std::strtoul(argv[7], nullptr, 0) : 0;
    unsigned long opened = 0;
    for (unsigned long i = first; i < first + cases; ++i) {
        cmp::rng r(cmp::rng(seed).next() + i);
        cmp::observer obs(trace);
        if (trace) std::printf("case %lu\n", i);
        cmp::case_summary c = cmp::run_case(*d, f, i, r, obs);
        opened += c.opened;
        std::printf("%lu len=%zu flags=%#x calls=%u %016llx\n", i, c.input_len, c.flags, c.calls,
                    static_cast<unsigned long long>(obs.digest()));
    }
    // A conversion that never opens compares nothing.
    if (cases > 0 && opened == 0) {
        std::fprintf(stderr, "icv_stream_digest: %s to %s opened in none of %lu cases\n",
                     from.c_str(), argv[4], cases);
        return 3;
    }
    return 0;
}
