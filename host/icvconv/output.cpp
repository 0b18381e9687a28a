// The destination of the converted text.  The file that -o names is opened
// for writing as it is, like a shell redirection: links are followed, its
// mode, owner and other names stay, and a file the user may not write is
// refused with the system's reason.  Only when it is also one of the inputs
// does the text go to a temporary file beside it, which takes over its
// owner and mode and replaces it once the whole conversion has succeeded,
// so that no input is overwritten before it has been read.
#include "icvconv.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace icvconv {

namespace {

// Name of the temporary output file, for the signal handler to remove.
char temp_path_for_signal[PATH_MAX + 32];

extern "C" void remove_temp_and_die(int sig) {
    if (temp_path_for_signal[0] != '\0') unlink(temp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal whose default action ends the process and that a handler
// may catch: any of them would leave the temporary file behind (SIGXFSZ
// under a file size limit, SIGALRM from a timeout, SIGQUIT from the
// keyboard).  The ones that only stop or are ignored by default leave it
// to be finished later.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// Catches a signal only where its default action is in effect: one that
// was ignored when icvconv started (nohup, a shell's trap '' ) stays
// ignored, and a handler someone else installed stays in place.
void catch_if_default(int sig, const struct sigaction &sa) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        !(old.sa_flags & SA_SIGINFO))
        sigaction(sig, &sa, nullptr);
}

void remove_temp_on_signals() {
    struct sigaction sa = {};
    sa.sa_handler = remove_temp_and_die;
    // One handler at a time: a second signal waits until the first is done.
    sigfillset(&sa.sa_mask);
    for (int sig : ending_signals)
        catch_if_default(sig, sa);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_if_default(sig, sa);
}

// The input that is the file `st` describes, by name or as standard input,
// as the command line names it; nullptr when there is none.
const char *input_named(const struct stat &st, const Options &o,
                        const StandardDescriptors &closed) {
    for (const char *f : o.files) {
        struct stat in;
        const bool is_stdin = std::strcmp(f, "-") == 0;
        bool known = is_stdin ? !closed.in && fstat(STDIN_FILENO, &in) == 0 : stat(f, &in) == 0;
        if (known && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
            return is_stdin ? "(standard input)" : f;
    }
    return nullptr;
}

// Gives the file at `fd` the owner and group of `st`; an owner that may not
// be given away stays ours, with the group kept where that is allowed.
bool take_owner(int fd, const struct stat &st) {
    return fchown(fd, st.st_uid, st.st_gid) == 0 ||
           fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
}

} // namespace

bool Output::open(const Options &o, const StandardDescriptors &closed) {
    const char *name = o.output;
    if (name == nullptr || std::strcmp(name, "-") == 0) {
        label_ = "standard output";
        if (closed.out) {
            message("cannot write to standard output: %s", std::strerror(EBADF));
            return false;
        }
        // Appending the output to an input would read it back for ever.
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            if (const char *in = input_named(st, o, closed)) {
                message("%s: input file is the output", quoted_name(in).c_str());
                return false;
            }
        }
        fd_ = STDOUT_FILENO;
        to_stdout_ = true;
        return true;
    }
    label_ = quoted_name(name);
    struct stat st;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode) && input_named(st, o, closed))
        return open_beside(name, st);
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        message("cannot open output file %s: %s", label_.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool Output::open_in_place(const char *name) {
    label_ = quoted_name(name);
    struct stat st;
    if (stat(name, &st) != 0) {
        message("cannot open output file %s: %s", label_.c_str(), std::strerror(errno));
        return false;
    }
    return open_beside(name, st);
}

bool Output::open_new(const std::string &target, const struct stat &like) {
    label_ = quoted_name(target);
    target_ = target;
    return open_temp(like);
}

bool Output::open_beside(const char *name, const struct stat &st) {
    // Replacing the file must not get round its protection.
    int probe = ::open(name, O_WRONLY | O_CLOEXEC);
    char *real = probe >= 0 ? realpath(name, nullptr) : nullptr;
    const int err = errno; // why the open or realpath failed, before close may change it
    if (probe >= 0) ::close(probe);
    if (real == nullptr) {
        message("cannot open output file %s: %s", label_.c_str(), std::strerror(err));
        return false;
    }
    // The file that a symbolic link names is replaced, not the link; the
    // temporary name is short, so any name that fits its directory works.
    target_ = real;
    std::free(real);
    return open_temp(st);
}

// A temporary file beside target_, of the owner and mode of `st`.
bool Output::open_temp(const struct stat &st) {
    temp_ = target_.substr(0, target_.rfind('/') + 1) + ".icvconv-XXXXXX";
    if (temp_.size() >= sizeof temp_path_for_signal) {
        temp_.clear();
        message("cannot open output file %s: %s", label_.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    // A signal that comes while the file is made waits until the handler
    // knows its name: one delivered as mkostemp returns would leave it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    const int err = errno;
    if (fd_ >= 0) {
        std::memcpy(temp_path_for_signal, temp_.c_str(), temp_.size() + 1);
        remove_temp_on_signals();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
        temp_.clear();
        message("cannot create a temporary file beside %s: %s", label_.c_str(), std::strerror(err));
        return false;
    }
    // The owner before the mode, since a change of owner clears set-ID bits.
    take_owner(fd_, st);
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
        message("cannot set the mode of %s: %s", quoted_name(temp_).c_str(), std::strerror(errno));
        discard();
        return false;
    }
    return true;
}

// The new file's data reaches the disk before the rename makes it the old
// file's name, and the rename itself after it, as careful editors do: a
// crash in between must leave the old text or the new, never an empty or
// partly written file under the name.
bool Output::commit() {
    if (to_stdout_) return true;
    int fd = fd_;
    fd_ = -1;
    if (!temp_.empty() && fsync(fd) != 0) {
        message("write error on %s: %s", label_.c_str(), std::strerror(errno));
        ::close(fd);
        discard();
        return false;
    }
    if (::close(fd) != 0) {
        message("write error on %s: %s", label_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    if (temp_.empty()) return true;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        message("cannot replace %s: %s", label_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    temp_.clear();
    temp_path_for_signal[0] = '\0';
    return sync_directory();
}

// The directory entry the rename changed.  The file is in place by now; a
// failure is told, and fails the run, as the new name may not last.  A file
// system that cannot sync a directory (EINVAL) has nothing to do.
bool Output::sync_directory() const {
    const std::string dir = target_.substr(0, target_.rfind('/') + 1);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) message("cannot sync the directory of %s: %s", label_.c_str(), std::strerror(err));
    return ok;
}

void Output::discard() {
    if (fd_ >= 0 && !to_stdout_) ::close(fd_);
    fd_ = -1;
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    temp_.clear();
    temp_path_for_signal[0] = '\0';
}

} // namespace icvconv
