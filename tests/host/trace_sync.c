/* Preloaded into icvconv: writes a line for each fsync (with the path of the
 * descriptor) and each rename to the file that ICV_TRACE_SYNC names, so that
 * a test can tell in which order data, rename and directory reach the disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void trace(const char *what, const char *a, const char *b) {
    const char *log = getenv("ICV_TRACE_SYNC");
    if (log == NULL) return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[8192];
    int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
    if (n > 0 && (size_t)n < sizeof line && write(fd, line, (size_t)n) < 0) n = -1;
    close(fd);
}

__attribute__((visibility("default"))) int fsync(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    trace("fsync", path, NULL);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

__attribute__((visibility("default"))) int rename(const char *from, const char *to) {
    trace("rename", from, to);
    int (*real)(const char *, const char *) =
        (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}
