// What a case observes, folded into one FNV-1a 64 digest; with tracing on,
// also printed, one event a line, so that two builds' traces of one case
// can be compared line by line.
#ifndef ICV_COMPARE_OBSERVER_H
#define ICV_COMPARE_OBSERVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace cmp {

class observer {
  public:
    explicit observer(bool trace) : trace_(trace) {}

    // One event: a name and its values (counts, offsets, results, errno).
    void event(const char *name, std::initializer_list<uint64_t> values) {
        bytes(name, __builtin_strlen(name) + 1);
        if (trace_) std::printf("  %s", name);
        for (uint64_t v : values) {
            unsigned char le[8];
            for (int i = 0; i < 8; ++i)
                le[i] = static_cast<unsigned char>(v >> (8 * i));
            bytes(le, sizeof le);
            if (trace_) std::printf(" %#llx", static_cast<unsigned long long>(v));
        }
        if (trace_) std::printf("\n");
    }

    // Bytes a call wrote (or left alone): their count and every one of them.
    void data(const char *name, const unsigned char *p, size_t n) {
        event(name, {n});
        bytes(p, n);
        if (!trace_) return;
        std::printf("   ");
        for (size_t i = 0; i < n; ++i)
            std::printf(" %02x", p[i]);
        std::printf("\n");
    }

    uint64_t digest() const { return h_; }

  private:
    void bytes(const void *p, size_t n) {
        auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i)
            h_ = (h_ ^ b[i]) * 0x100000001b3ull;
    }
    uint64_t h_ = 0xcbf29ce484222325ull;
    bool trace_;
};

// splitmix64: a case's whole course follows from its seed alone, so any
// case can be run again by its number.
class rng {
  public:
    explicit rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }

  private:
    uint64_t s_;
};

} // namespace cmp

#endif
