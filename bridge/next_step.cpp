#include "bridge/next_step.h"

#include <dlfcn.h>

#include <bit>
#include <climits>
#include <cstring>

namespace bridge {

uintptr_t scramble::undo(uintptr_t stored) const {
    return std::rotr(stored, static_cast<int>(shift)) ^ guard;
}

namespace {

constexpr unsigned WIDTH = sizeof(uintptr_t) * CHAR_BIT;

template <class F> uintptr_t bits(F f) {
    return reinterpret_cast<uintptr_t>(f);
}

// Whether `addr` is exactly the exported function `name` of a loaded
// object, and which object: dladdr only looks the address up, so any value
// is safe to ask about.
bool is_export(uintptr_t addr, const char *name, const void **object) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(addr), &info) == 0) return false;
    if (info.dli_saddr != reinterpret_cast<void *>(addr) || info.dli_sname == nullptr) return false;
    *object = info.dli_fbase;
    return std::strcmp(info.dli_sname, name) == 0;
}

// An optional entry point (init and end may be absent, stored as null or
// as a scrambled null) that is absent or `name` in `object`.
bool absent_or_export(const scramble &s, uintptr_t stored, const char *name, const void *object) {
    const uintptr_t addr = s.undo(stored);
    const void *in = nullptr;
    return stored == 0 || addr == 0 || (is_export(addr, name, &in) && in == object);
}

} // namespace

std::optional<scramble> scramble_of(const __gconv_step &step, const entry_points &own) {
    std::optional<scramble> found;
    for (unsigned shift = 0; shift < WIDTH; ++shift) {
        const int s = static_cast<int>(shift);
        const uintptr_t guard = std::rotr(bits(step.__fct), s) ^ own.fct;
        if ((std::rotr(bits(step.__init_fct), s) ^ own.init) != guard) continue;
        if ((std::rotr(bits(step.__end_fct), s) ^ own.end) != guard) continue;
        if (found) return std::nullopt; // two readings: trust neither
        found = scramble{guard, shift};
    }
    return found;
}

__gconv_fct callable_next(const __gconv_step *step, const entry_points &own, uintptr_t *checked) {
    const __gconv_step &next = step[1];
    if (next.__shlib_handle == nullptr) return next.__fct;
    const std::optional<scramble> s = scramble_of(step[0], own);
    if (!s || step[0].__shlib_handle == nullptr) return nullptr;
    const uintptr_t fct = s->undo(bits(next.__fct));
    if (checked != nullptr && *checked != 0 && *checked == bits(next.__fct))
        return reinterpret_cast<__gconv_fct>(fct);
    const void *object = nullptr;
    if (!is_export(fct, "gconv", &object)) return nullptr;
    if (!absent_or_export(*s, bits(next.__init_fct), "gconv_init", object)) return nullptr;
    if (!absent_or_export(*s, bits(next.__end_fct), "gconv_end", object)) return nullptr;
    if (checked != nullptr) *checked = bits(next.__fct);
    return reinterpret_cast<__gconv_fct>(fct);
}

} // namespace bridge
