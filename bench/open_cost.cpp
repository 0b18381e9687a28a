// The cost of opening and closing a handle of one module, by itself: the
// part of a short conversion that does not depend on the text.  Prints the
// best of several rounds in nanoseconds per open and close, and the cost of
// one dlopen of a file that does not exist, which is what every open paid
// before the transliteration library's search was done once per process.
//   bench_open MODULE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

#include "icv_module.h"

namespace {

using clock_type = std::chrono::steady_clock;

template <class F> double best_ns_per_call(int rounds, int calls, F f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = clock_type::now();
        for (int i = 0; i < calls; ++i)
            f();
        double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        if (ns / calls < best) best = ns / calls;
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7, calls = 100000;
    void *m = dlopen(argv[1], RTLD_NOW);
    if (m == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using open_fn = iconv_state *(*)();
    using close_fn = void (*)(iconv_state *);
    auto open = reinterpret_cast<open_fn>(dlsym(m, "_icv_open"));
    auto close = reinterpret_cast<close_fn>(dlsym(m, "_icv_close"));
    if (open == nullptr || close == nullptr) return 1;
    iconv_state *first = open(); // the once-per-process search, outside the rounds
    const bool has_lib = first != ICV_OPEN_FAILED && first->translit_fn != nullptr;
    if (first != ICV_OPEN_FAILED) close(first);
    double open_close = best_ns_per_call(rounds, calls, [&] {
        iconv_state *st = open();
        if (st != ICV_OPEN_FAILED) close(st);
    });
    double missing = best_ns_per_call(rounds, calls / 10, [] {
        if (void *h = dlopen("/nonexistent/dir/translit.so", RTLD_LAZY)) dlclose(h);
    });
    std::printf("open+close: %.0f ns (transliteration library %s)\n", open_close,
                has_lib ? "loaded" : "absent");
    std::printf("failing dlopen of a missing file: %.0f ns\n", missing);
    return 0;
}
