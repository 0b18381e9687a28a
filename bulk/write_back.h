/* A bulk run's function works on copies of its caller's positions in the
 * input and the output, which the stores of output bytes cannot alias (the
 * compiler would otherwise load and store them again around every store);
 * this stores them back, however the function returns. */
#ifndef WRITE_BACK_H
#define WRITE_BACK_H

struct write_back {
    const unsigned char *&p_ref, *&p;
    unsigned char *&o_ref, *&o;
    ~write_back() {
        p_ref = p;
        o_ref = o;
    }
};

#endif
