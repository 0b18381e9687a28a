/* A program built against the installed host library, the way a user would
 * write one: converts standard input from MS-CP949 to UCS-4LE on standard
 * output.  With an argument, loads the module from that directory; without,
 * from the library's search (ICV_MODULE_PATH, then the default). */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <icv_host.h>

int main(int argc, char **argv) {
    icv_handle *h = argc > 1 ? icv_open_in(argv[1], "UCS-4LE", "MS-CP949", 0)
                             : icv_open("UCS-4LE", "MS-CP949", 0);
    if (h == NULL) {
        fprintf(stderr, "consumer: %s\n", icv_last_error());
        return 1;
    }
    char in[4096 + 8], out[4 * sizeof in];
    size_t carry = 0, n;
    int status = 0;
    while ((n = fread(in + carry, 1, sizeof in - carry, stdin)) > 0) {
        char *ip = in, *op = out;
        size_t il = carry + n, ol = sizeof out;
        if (icv_convert(h, &ip, &il, &op, &ol) == (size_t)-1 && errno != EINVAL) {
            fprintf(stderr, "consumer: %s\n", icv_last_error());
            status = 1;
        }
        fwrite(out, 1, (size_t)(op - out), stdout);
        if (status) break;
        memmove(in, ip, il);
        carry = il;
    }
    char *op = out;
    size_t ol = sizeof out;
    icv_convert(h, NULL, NULL, &op, &ol);
    fwrite(out, 1, (size_t)(op - out), stdout);
    icv_close(h);
    if (carry > 0 && status == 0) {
        fprintf(stderr, "consumer: incomplete character at end of input\n");
        status = 1;
    }
    return status;
}
