// Random inputs in one source encoding, biased towards what converters get
// wrong: characters at the edges of the tables, illegal and cut-short
// sequences, hex forms whole, broken and split, byte-order marks.
#ifndef ICV_COMPARE_INPUTS_H
#define ICV_COMPARE_INPUTS_H

#include <string_view>
#include <vector>

#include "observer.h"

namespace cmp {

enum class form { cp949, utf8, utf16le, utf16be, ucs4le, ucs4be };

// The form of a codeset name as the host library, the module files and the
// C library spell them; false for a name it does not know.
bool form_of(std::string_view name, form *f);

// Case `index`'s input.  Besides the random pieces it holds characters
// that sweep the source's whole range with the index: every two-byte CP949
// code within SWEEP_CASES cases, every value of the Basic Multilingual Plane
// within as many for the Unicode forms, so that a change to any one entry of
// a table shows in a run of that many cases.
std::vector<unsigned char> random_input(rng &r, form f, unsigned long index);

constexpr unsigned long SWEEP_CASES = 16384;

} // namespace cmp

#endif
