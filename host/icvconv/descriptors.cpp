// Descriptors 0, 1 and 2 are made to exist before anything else is opened:
// otherwise the first file opened would become "standard input" or
// "standard output", and icvconv would read or overwrite its own files.
#include "icvconv.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace icvconv {

StandardDescriptors open_standard_descriptors() {
    StandardDescriptors closed;
    bool *flags[] = {&closed.in, &closed.out, &closed.err};
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // The lowest free descriptor is this one; a failure leaves it
        // closed, and using it then fails as it would have.
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) close(n);
    }
    return closed;
}

} // namespace icvconv
