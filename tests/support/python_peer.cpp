/*
 * Runs Python scripts in a child process and turns what they print into one string, a list of
 * lines or a table of codes. The steps build on one another: the table is parsed from the lines,
 * the lines are cut from the raw output, and the raw output comes through a pipe from a child that
 * reads its input from a temporary file. A failed spawn or a non-zero exit gives an empty
 * optional, so an empty string still means a script that ran and wrote nothing.
 */
#include "python_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

extern char **environ;

namespace {

// Everything `fd` gives until its end.
std::string read_all(int fd) {
    std::string got;
    char buf[1 << 16];
    // A read interrupted by a signal is tried again; another error ends the loop with what has
    // come so far.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    return got;
}

// The interpreter run as itself, with no shell and no search of the path
// (a version manager's launcher there costs more than the scripts), isolated
// from the user's environment and site packages: the peer needs the
// standard library's codecs alone.
std::optional<std::string> run_python(const std::string &script, const std::string &stdin_path,
                                      const std::vector<std::string> &args) {
    std::vector<std::string> argv = {ICV_TEST_PYTHON, "-I", "-S", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    // The pointers lead into argv's strings, which must stay unchanged until the spawn; the null
    // ends the list.
    cargv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
    // The copy on descriptor 1 outlives the exec, while the pipe's own two descriptors close
    // there.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent holds the write end, read_all would wait for an end that cannot come.
    close(out[1]);
    // The pipe is emptied before the wait: a child with more output than the pipe holds would
    // block, and waiting first would hang both.
    std::string got = spawned == 0 ? read_all(out[0]) : std::string();
    close(out[0]);
    int status = 0;
    if (spawned != 0) return std::nullopt;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return got;
}

} // namespace

std::optional<std::string> python_output(const std::string &script, const std::string &input,
                                         const std::vector<std::string> &args) {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/icv_py_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    close(fd);
    // The unnamed stream closes with this statement, so the input is flushed to the file before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << input;
    std::optional<std::string> out = run_python(script, path, args);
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
    // A last line without a newline still counts, but a final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (from < out->size()) lines.push_back(out->substr(from));
    return lines;
}

bool python_available() {
    static const bool yes = python_output("import codecs; codecs.lookup('cp949')").has_value();
    return yes;
}

std::optional<std::map<uint32_t, std::string>> python_codes_of(const std::string &codec) {
    const auto lines =
        python_lines("import codecs, sys\n"
                     "encode = codecs.getencoder(sys.argv[1])\n"
                     "out = []\n"
                     "for u in range(0x10000):\n"
                     "    if 0xD800 <= u <= 0xDFFF: continue\n"
                     "    b = encode(chr(u), 'ignore')[0]\n"
                     "    if 0 < len(b) <= 2: out.append('%X %s\\n' % (u, b.hex()))\n"
                     "sys.stdout.write(''.join(out))\n",
                     "", {codec});
    if (!lines) return std::nullopt;
    std::map<uint32_t, std::string> codes;
    for (const std::string &line : *lines) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        std::string code;
        // For the line "AC00 b0a1" the digits start at index 5, giving the bytes B0 A1 under the
        // key 0xAC00.
        for (size_t i = space + 1; i + 1 < line.size(); i += 2)
            code += static_cast<char>(std::stoul(line.substr(i, 2), nullptr, 16));
        codes[static_cast<uint32_t>(std::stoul(line.substr(0, space), nullptr, 16))] = code;
    }
    return codes;
}

std::optional<std::map<uint32_t, std::string>> python_cp949_codes() {
    return python_codes_of("cp949");
}
