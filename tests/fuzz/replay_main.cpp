// Runs the fuzz target on every file of the directories given, without
// libFuzzer: the seed corpus and the named regression inputs are then
// checked in every ordinary build.  A failing input aborts, as under the
// fuzzer.  An empty first directory is an error, so that a lost corpus
// cannot pass unnoticed.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/corpus/file_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Regular files in name order; dot files and READMEs are notes, not inputs.
std::vector<std::string> inputs_in(const std::string &dir) {
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.empty() || n[0] == '.' || n.starts_with("README")) continue;
            if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [DIR...]\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const auto files = inputs_in(argv[i]);
        if (i == 1 && files.empty()) {
            std::fprintf(stderr, "%s: no inputs\n", argv[i]);
            return 1;
        }
        for (const auto &f : files) {
            const std::optional<std::string> data = file_contents(f);
            if (!data) {
                std::fprintf(stderr, "%s: cannot read\n", f.c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data->data()), data->size());
        }
        std::printf("%s: %zu inputs\n", argv[i], files.size());
    }
    return 0;
}
