// The destination of the converted text.
#include "icvconv.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace icvconv {

namespace {

// Name of the temporary output file, for the signal handler to remove.
char temp_path_for_signal[4096];

extern "C" void remove_temp_and_die(int sig) {
    if (temp_path_for_signal[0] != '\0') unlink(temp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool Output::open(const char *name) {
    if (name == nullptr || std::strcmp(name, "-") == 0) {
        fd_ = STDOUT_FILENO;
        label_ = "standard output";
        return true;
    }
    label_ = name;
    std::string target = name;
    // Replacing a symbolic link would cut it; the file it names is meant.
    if (char *real = realpath(name, nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            message("cannot open output file %s: %s", name, std::strerror(errno));
            return false;
        }
        direct_ = true;
        return true;
    }
    if (!open_temp(target, name)) return false;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        message("cannot set the mode of %s: %s", temp_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    target_ = target;
    return true;
}

bool Output::open_temp(const std::string &target, const char *name) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    temp_ = (slash == std::string::npos ? "" : dir) + "." + base + ".icvconv-XXXXXX";
    if (temp_.size() >= sizeof temp_path_for_signal) {
        message("output file name too long: %s", name);
        temp_.clear();
        return false;
    }
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        message("cannot create a temporary file next to %s: %s", name, std::strerror(errno));
        temp_.clear();
        return false;
    }
    std::memcpy(temp_path_for_signal, temp_.c_str(), temp_.size() + 1);
    struct sigaction sa = {};
    sa.sa_handler = remove_temp_and_die;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(sig, &sa, nullptr);
    return true;
}

bool Output::commit() {
    if (temp_.empty()) {
        if (direct_ && ::close(fd_) != 0) {
            message("write error on %s: %s", label_.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    if (::close(fd_) != 0) {
        message("write error on %s: %s", label_.c_str(), std::strerror(errno));
        fd_ = -1;
        discard();
        return false;
    }
    fd_ = -1;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        message("cannot replace %s: %s", label_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    temp_.clear();
    temp_path_for_signal[0] = '\0';
    return true;
}

void Output::discard() {
    if (temp_.empty()) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unlink(temp_.c_str());
    temp_.clear();
    temp_path_for_signal[0] = '\0';
}

} // namespace icvconv
