// Driving the C library's iconv(3) and our host layer side by side.
#ifndef ICV_TEST_GCONV_SUPPORT_H
#define ICV_TEST_GCONV_SUPPORT_H

#include <cstddef>
#include <string>

#include "../host/host_test_support.h"
#include "../support/c_iconv.h"

using host_test::read_file;

// Our host layer (libicvhost over the MS-CP949%UCS-4LE module) on the same
// input, with a behaviour word: one call with ample room.
call host_decode(const std::string &in, int flags, const char *from = "MS-CP949");

std::string hex(const std::string &s);

#endif
