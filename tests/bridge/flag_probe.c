/* A conversion module that shows which of iconv_open's flags reached it:
 * as the last step it writes, for all the input of a call, one byte with
 * the step data's //IGNORE and //TRANSLIT bits, so that a test sees what a
 * step of the bridge in the same place would be told. */
#include <gconv.h>

int gconv_init(struct __gconv_step *step) {
    step->__min_needed_from = 1;
    step->__max_needed_from = 4;
    step->__min_needed_to = 1;
    step->__max_needed_to = 1;
    step->__stateful = 0;
    return __GCONV_OK;
}

int gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
          int do_flush, int consume_incomplete) {
    (void)step;
    (void)irreversible;
    (void)consume_incomplete;
    if (do_flush || *inptrp == inend) return __GCONV_EMPTY_INPUT;
    unsigned char **out = outbufstart != 0 ? outbufstart : &data->__outbuf;
    if (*out == data->__outbufend) return __GCONV_FULL_OUTPUT;
    *(*out)++ = (unsigned char)('0' + (data->__flags & (__GCONV_IGNORE_ERRORS | __GCONV_TRANSLIT)));
    *inptrp = inend;
    return __GCONV_EMPTY_INPUT;
}
