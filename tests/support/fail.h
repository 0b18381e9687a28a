// What iconv(3), the modules' entry points and the host library's calls
// return when they fail.
#ifndef ICV_TEST_FAIL_H
#define ICV_TEST_FAIL_H

#include <cstddef>

inline constexpr size_t FAIL = static_cast<size_t>(-1);

#endif
