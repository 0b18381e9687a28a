/* Eight bytes at a time: whether they are all characters by themselves in
 * CP949 that need nothing from the engine (ASCII other than NUL).  Plain
 * text is mostly such stretches, and one test per word is what lets the
 * bridge's runs keep up with the C library's own per-byte loops. */
#ifndef BRIDGE_ASCII_WORD_H
#define BRIDGE_ASCII_WORD_H

#include <cstdint>
#include <cstring>

namespace bridge {

inline constexpr size_t ASCII_WORD = 8;

// A byte below 0x80 keeps its top bit clear, and so does the byte less one
// unless it was NUL (which borrows): a set top bit in either is a byte the
// run must not take.  Borrows only make bytes after a NUL look bad too.
[[gnu::always_inline]] inline bool plain_ascii_word(const unsigned char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    return ((w | (w - ones)) & tops) == 0;
}

} // namespace bridge

#endif
