// Converts one corpus from CP949 to many targets through iconv(3) in one
// process, so that a configuration (GCONV_PATH, read once per process) is
// compared with another over every target at the cost of two processes.
//   gconv_sweep corpus DATA_DIR OUT    lines both CP949 converters read
//                                      alike (needs our MS-CP949 beside the
//                                      C library's CP949)
//   gconv_sweep convert CORPUS [FROM] < names
//                                      one line per target: its name and
//                                      "refused" or a digest of every result
//                                      from FROM (default CP949)
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"

namespace {

constexpr size_t FAIL = static_cast<size_t>(-1);
constexpr size_t MESSAGES = 100; // of the catalogs: enough kinds of text, fast

struct result {
    size_t ret;
    int err;
    size_t consumed;
    std::string out;
};

// One call over all of `in` with ample room, the end-of-input call, and a
// reset.
result once(iconv_t cd, const std::string &in) {
    std::string out(in.size() * 8 + 64, '\0'), buf = in;
    char *ip = buf.data(), *op = out.data();
    size_t il = buf.size(), ol = out.size();
    errno = 0;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    int err = r == FAIL ? errno : 0;
    if (r != FAIL && iconv(cd, nullptr, nullptr, &op, &ol) == FAIL) err = errno;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(out.size() - ol);
    return {r, err, buf.size() - il, out};
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (!line.empty()) v.push_back(line);
    return v;
}

std::string file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int make_corpus(const std::string &data, const std::string &out_path) {
    std::vector<std::string> cp949 = lines_of(file(data + "/sample.txt"));
    for (const std::string &l : lines_of(file(data + "/host/korean-cp949.txt")))
        cp949.push_back(l);
    iconv_t enc = iconv_open("CP949", "UTF-8");
    const corpus::catalog cat = corpus::read_catalogs(corpus::korean_catalog_dir);
    for (size_t i = 0; i < cat.translations.size() && i < MESSAGES; ++i)
        for (const std::string &utf8 : {cat.originals[i], cat.translations[i]})
            for (const std::string &l : lines_of(utf8)) {
                const result r = once(enc, l);
                if (r.err == 0) cp949.push_back(r.out);
            }
    cp949.push_back(corpus::generated_hangul(300));
    iconv_t theirs = iconv_open("UTF-8", "CP949"), ours = iconv_open("UTF-8", "MS-CP949");
    if (enc == iconv_t(-1) || theirs == iconv_t(-1) || ours == iconv_t(-1)) return 2;
    std::ofstream out(out_path, std::ios::binary);
    size_t kept = 0;
    for (const std::string &l : cp949) {
        // The tables' own differences are another matter (differences.md).
        const result a = once(theirs, l), b = once(ours, l);
        if (a.err != b.err || a.out != b.out) continue;
        out << l << '\n';
        ++kept;
    }
    return kept > 100 ? 0 : 3;
}

uint64_t fnv(uint64_t h, const std::string &s) {
    for (unsigned char c : s)
        h = (h ^ c) * 0x100000001B3u;
    return h;
}

int convert_all(const std::string &corpus_path, const char *from) {
    const std::vector<std::string> lines = lines_of(file(corpus_path));
    for (std::string name; std::getline(std::cin, name);) {
        iconv_t cd = iconv_open(name.c_str(), from);
        if (cd == iconv_t(-1)) {
            std::cout << name << " refused\n";
            continue;
        }
        uint64_t h = 0xCBF29CE484222325u;
        bool bad_descriptor = false;
        for (const std::string &l : lines) {
            const result r = once(cd, l);
            bad_descriptor = bad_descriptor || r.err == EBADF;
            h = fnv(h, std::to_string(r.ret) + ' ' + std::to_string(r.err) + ' ' +
                           std::to_string(r.consumed) + ' ' + r.out);
        }
        iconv_close(cd);
        std::cout << name << (bad_descriptor ? " EBADF " : " ") << std::hex << h << std::dec
                  << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "corpus" && argc == 4) return make_corpus(argv[2], argv[3]);
    if (mode == "convert" && (argc == 3 || argc == 4))
        return convert_all(argv[2], argc == 4 ? argv[3] : "CP949");
    std::cerr << "usage: gconv_sweep corpus DATA_DIR OUT | convert CORPUS [FROM] < names\n";
    return 2;
}
