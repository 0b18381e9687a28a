#include "python_peer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

// `s` as one word of the shell.
std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

std::optional<std::string> python_output(const std::string &script, const std::string &input,
                                         const std::vector<std::string> &args) {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/icv_py_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    close(fd);
    std::ofstream(path, std::ios::binary) << input;
    // The script through the environment, so that it needs no shell quoting.
    std::string cmd = "python3 -c \"$ICV_PYTHON_SCRIPT\"";
    // Appended piece by piece: GCC 12 at -O3 warns falsely of overlapping
    // copies in "literal" + std::string (-Wrestrict).
    for (const std::string &a : args)
        cmd.append(" ").append(quoted(a));
    cmd.append(" <").append(quoted(path)).append(" 2>/dev/null");
    std::optional<std::string> out;
    if (setenv("ICV_PYTHON_SCRIPT", script.c_str(), 1) == 0) {
        if (FILE *p = popen(cmd.c_str(), "r")) {
            std::string got;
            char buf[1 << 16];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                got.append(buf, n);
            if (pclose(p) == 0) out = std::move(got);
        }
    }
    std::remove(path.c_str());
    return out;
}

std::optional<std::vector<std::string>> python_lines(const std::string &script,
                                                     const std::string &input,
                                                     const std::vector<std::string> &args) {
    const std::optional<std::string> out = python_output(script, input, args);
    if (!out) return std::nullopt;
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = out->find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(out->substr(from, nl - from));
    if (from < out->size()) lines.push_back(out->substr(from));
    return lines;
}

bool python_available() {
    static const bool yes = python_output("import codecs; codecs.lookup('cp949')").has_value();
    return yes;
}

std::optional<std::map<uint32_t, std::string>> python_codes_of(const std::string &codec) {
    const auto lines =
        python_lines("import sys\n"
                     "out = []\n"
                     "for u in range(0x10000):\n"
                     "    if 0xD800 <= u <= 0xDFFF: continue\n"
                     "    b = chr(u).encode(sys.argv[1], 'ignore')\n"
                     "    if 0 < len(b) <= 2: out.append('%X %s\\n' % (u, b.hex()))\n"
                     "sys.stdout.write(''.join(out))\n",
                     "", {codec});
    if (!lines) return std::nullopt;
    std::map<uint32_t, std::string> codes;
    for (const std::string &line : *lines) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        std::string code;
        for (size_t i = space + 1; i + 1 < line.size(); i += 2)
            code += static_cast<char>(std::stoul(line.substr(i, 2), nullptr, 16));
        codes[static_cast<uint32_t>(std::stoul(line.substr(0, space), nullptr, 16))] = code;
    }
    return codes;
}

std::optional<std::map<uint32_t, std::string>> python_cp949_codes() {
    return python_codes_of("cp949");
}
