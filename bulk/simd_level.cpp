#include "bulk/simd_level.h"

#include <atomic>

simd_level simd_best_level() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2");
    return avx2 ? simd_level::avx2 : simd_level::sse2;
#else
    return simd_level::scalar;
#endif
}

namespace {
// Set when the module is loaded and after that only by tests; relaxed loads
// cost a plain load on the conversion path.
std::atomic<simd_level> level_in_use{simd_best_level()};
} // namespace

simd_level simd_level_in_use() {
    return level_in_use.load(std::memory_order_relaxed);
}

simd_level simd_use_level(simd_level level) {
    if (level > simd_best_level()) level = simd_best_level();
    return level_in_use.exchange(level, std::memory_order_relaxed);
}
