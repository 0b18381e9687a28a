/* Eight bytes at a time: whether they are all ASCII, each a character by
 * itself in CP949.  NUL among them is no exception here: the C library
 * never asks for string mode, in which the engine would treat it apart, so
 * the engine's step writes it as it writes any other ASCII byte.  Plain
 * text is mostly such stretches, and one test per word is what lets the
 * bridge's runs keep up with the C library's own per-byte loops. */
#ifndef BRIDGE_ASCII_WORD_H
#define BRIDGE_ASCII_WORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bridge {

inline constexpr size_t ASCII_WORD = 8;

[[gnu::always_inline]] inline bool ascii_word(const unsigned char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (w & 0x8080808080808080u) == 0;
}

} // namespace bridge

#endif
