// Checks a module file's program headers before the loader maps it.
#include "icv_elf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <link.h>
#include <unistd.h>

namespace icv_elf {

namespace {

constexpr unsigned char native_class = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;

bool read_at(int fd, void *buf, size_t n, size_t offset) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        // A read may return fewer bytes than asked, so the loop goes on from where it stopped;
        // reaching end of file before `n` bytes counts as failure.
        ssize_t r = pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        offset += static_cast<size_t>(r);
    }
    return true;
}

// Whether [offset, offset + len) lies within `size` bytes, without overflow.
bool inside(uint64_t offset, uint64_t len, size_t size) {
    // The first test keeps the subtraction from wrapping: with size 100, offset 90 and len 20, 20
    // exceeds the 10 bytes left, so the answer is false.
    return offset <= size && len <= size - offset;
}

std::string cut_short(const char *what, uint64_t end, size_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "file cut short: its %s end at byte %llu, the file at %zu",
                  what, static_cast<unsigned long long>(end), size);
    return text;
}

} // namespace

bool segments_inside(int fd, size_t size, std::string &why) {
    ElfW(Ehdr) eh;
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0)) return true;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != native_class ||
        eh.e_phentsize != sizeof(ElfW(Phdr)))
        return true;
    const uint64_t table = uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr));
    if (!inside(eh.e_phoff, table, size)) {
        why = cut_short("program headers", eh.e_phoff + table, size);
        return false;
    }
    // By now the table is known to fit in the file, so the header's count cannot ask for more
    // memory than the file's size.
    std::vector<ElfW(Phdr)> ph(eh.e_phnum);
    if (!read_at(fd, ph.data(), table, eh.e_phoff)) return true;
    for (const ElfW(Phdr) & p : ph) {
        // The size in the file is compared, not p_memsz, since zero-filled data such as .bss takes
        // up no bytes there.
        if (p.p_type != PT_LOAD || inside(p.p_offset, p.p_filesz, size)) continue;
        why = cut_short("loadable segments", p.p_offset + p.p_filesz, size);
        return false;
    }
    return true;
}

} // namespace icv_elf
