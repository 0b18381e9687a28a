/* Loads a copy of the host library from the path it is given, as a program
 * would that found it there, and reports what that copy makes of its own
 * place: the default module directory on the first line, then "opened FROM
 * TO" or the error for icv_open(TO, FROM).
 *   lib_probe LIBRARY FROM TO */
#include <dlfcn.h>
#include <stdio.h>

typedef void handle;

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: lib_probe LIBRARY FROM TO\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "lib_probe: %s\n", dlerror());
        return 2;
    }
    const char *(*default_dir)(void) = (const char *(*)(void))dlsym(lib, "icv_default_module_dir");
    handle *(*open)(const char *, const char *, int) =
        (handle * (*)(const char *, const char *, int)) dlsym(lib, "icv_open");
    int (*codesets)(const handle *, const char **, const char **) =
        (int (*)(const handle *, const char **, const char **))dlsym(lib, "icv_codesets");
    int (*close)(handle *) = (int (*)(handle *))dlsym(lib, "icv_close");
    const char *(*last_error)(void) = (const char *(*)(void))dlsym(lib, "icv_last_error");
    if (!default_dir || !open || !codesets || !close || !last_error) {
        fprintf(stderr, "lib_probe: the library lacks a function\n");
        return 2;
    }
    printf("%s\n", default_dir());
    handle *h = open(argv[3], argv[2], 0);
    if (h == NULL) {
        printf("%s\n", last_error());
        return 1;
    }
    const char *from, *to;
    codesets(h, &from, &to);
    printf("opened %s %s\n", from, to);
    close(h);
    return 0;
}
