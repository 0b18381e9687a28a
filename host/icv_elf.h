// A module file's loadable segments against its size.  Not installed.
#ifndef ICV_ELF_H
#define ICV_ELF_H

#include <cstddef>
#include <string>

namespace icv_elf {

// False, with the reason in `why`, when the file at `fd` (of `size` bytes)
// is a shared object of this machine's class whose program headers or
// loadable segments reach past its end.  The system loader maps such a
// segment as it is, and the first touch of a page past the end kills the
// process with SIGBUS; a file cut short by a failed copy must be refused
// before that.  Anything else that is no valid object is left to the loader
// to describe.
bool segments_inside(int fd, size_t size, std::string &why);

} // namespace icv_elf

#endif
