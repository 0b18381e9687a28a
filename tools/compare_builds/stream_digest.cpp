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
//
//   icv_stream_digest --batch SEED CASES
//
// runs the conversions of standard input's lines, "OUT module|host|iconv
// WHERE FROM TO" each (apart by tabs), in one process: each one's digests
// go to the file OUT and its exit status to OUT.rc.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "case_runner.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: icv_stream_digest module|host|iconv WHERE FROM TO SEED CASES "
                         "[FIRST] [--trace]\n"
                         "       icv_stream_digest --batch SEED CASES\n");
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

// One conversion's cases, from case `first` on, its digests to `out`;
// the exit status.
int digest(const std::string &how, const std::string &where, std::string from,
           const std::string &to, uint64_t seed, unsigned long cases, unsigned long first,
           bool trace, FILE *out) {
    std::string form_name = from;
    if (size_t eq = from.find('='); eq != std::string::npos)
        form_name = from.substr(eq + 1), from.resize(eq);
    cmp::form f;
    if (!cmp::form_of(form_name, &f)) {
        std::fprintf(stderr, "icv_stream_digest: no inputs for \"%s\"\n", form_name.c_str());
        return 2;
    }
    auto d = make_driver(how, where, from, to);
    if (!d) return 2;
    unsigned long opened = 0;
    for (unsigned long i = first; i < first + cases; ++i) {
        cmp::rng r(cmp::rng(seed).next() + i);
        cmp::observer obs(trace);
        if (trace) std::printf("case %lu\n", i);
        cmp::case_summary c = cmp::run_case(*d, f, i, r, obs);
        opened += c.opened;
        std::fprintf(out, "%lu len=%zu flags=%#x calls=%u %016llx\n", i, c.input_len, c.flags,
                     c.calls, static_cast<unsigned long long>(obs.digest()));
    }
    // A conversion that never opens compares nothing.
    if (cases > 0 && opened == 0) {
        std::fprintf(stderr, "icv_stream_digest: %s to %s opened in none of %lu cases\n",
                     from.c_str(), to.c_str(), cases);
        return 3;
    }
    return 0;
}

// The conversions of standard input's lines, fields apart by tabs (paths
// may hold spaces); 2 for a line it cannot read.
int batch(uint64_t seed, unsigned long cases) {
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::string> field(1);
        for (char ch : line)
            if (ch == '\t')
                field.emplace_back();
            else
                field.back() += ch;
        line.clear();
        if (field.size() != 5) return 2;
        const std::string &out = field[0];
        FILE *f = std::fopen(out.c_str(), "w");
        if (f == nullptr) return 2;
        const int rc = digest(field[1], field[2], field[3], field[4], seed, cases, 0, false, f);
        const bool written = std::fclose(f) == 0;
        FILE *status = std::fopen((out + ".rc").c_str(), "w");
        if (status == nullptr) return 2;
        std::fprintf(status, "%d\n", written ? rc : 2);
        if (std::fclose(status) != 0) return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--batch") == 0)
        return batch(std::strtoull(argv[2], nullptr, 0), std::strtoul(argv[3], nullptr, 0));
    bool trace = argc > 1 && std::strcmp(argv[argc - 1], "--trace") == 0;
    int args = argc - trace;
    if (args != 7 && args != 8) return usage();
    uint64_t seed = std::strtoull(argv[5], nullptr, 0);
    unsigned long cases = std::strtoul(argv[6], nullptr, 0);
    unsigned long first = args == 8 ? std::strtoul(argv[7], nullptr, 0) : 0;
    return digest(argv[1], argv[2], argv[3], argv[4], seed, cases, first, trace, stdout);
}
