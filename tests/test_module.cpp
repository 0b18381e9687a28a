// The built module as a host sees it, and the handle lifecycle.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include "icv_table.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <cstring>
#include <stdexcept>
#include <string>

#include "alloc_hooks.h"
#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "support/module_list.h"
#include "test_support.h"

namespace {

struct elf_view {
    std::set<std::string> exports; // defined global or weak dynamic symbols
    std::set<std::string> needed;
};

// Reads the dynamic symbol table and the DT_NEEDED entries of an ELF64 file.
elf_view read_elf(const bytes &f) {
    elf_view v;
    auto at = [&](size_t off, auto *obj) {
        if (off + sizeof *obj > f.size()) throw std::runtime_error("truncated ELF");
        std::memcpy(obj, f.data() + off, sizeof *obj);
    };
    Elf64_Ehdr eh;
    at(0, &eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not ELF64");
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    for (size_t i = 0; i < sh.size(); ++i)
        at(eh.e_shoff + i * eh.e_shentsize, &sh[i]);
    for (const Elf64_Shdr &s : sh) {
        const Elf64_Shdr &strtab = sh.at(s.sh_link);
        auto str = [&](size_t off) {
            return std::string(reinterpret_cast<const char *>(f.data() + strtab.sh_offset + off));
        };
        if (s.sh_type == SHT_DYNSYM) {
            for (size_t i = 1; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
                Elf64_Sym sym;
                at(s.sh_offset + i * sizeof sym, &sym);
                int bind = ELF64_ST_BIND(sym.st_info);
                if (sym.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                    v.exports.insert(str(sym.st_name));
            }
        } else if (s.sh_type == SHT_DYNAMIC) {
            for (size_t i = 0; i < s.sh_size / sizeof(Elf64_Dyn); ++i) {
                Elf64_Dyn d;
                at(s.sh_offset + i * sizeof d, &d);
                if (d.d_tag == DT_NEEDED) v.needed.insert(str(d.d_un.d_val));
            }
        }
    }
    return v;
}

// What each encoding exports from a module that converts from or to it,
// and what it adds as the target: CP949 is written through the descriptor
// with the reverse mapping.
#define ICV_UNPAREN(...) __VA_ARGS__
#define X(name, exports, as_target) {name, {ICV_UNPAREN exports}, {ICV_UNPAREN as_target}},
const struct {
    const char *encoding;
    std::set<std::string> exports, as_target;
} encoding_exports[] = {ICV_ENCODING_EXPORTS(X)};
#undef X
#undef ICV_UNPAREN

// A module's whole dynamic interface: the entry points, the engine's entry
// points through which a program pairs exported descriptors itself, and the
// data of its two encodings.
std::set<std::string> interface_of(const loaded_module &m) {
    std::set<std::string> want = {"_icv_open",      "_icv_open_attr",      "_icv_iconv",
                                  "_icv_iconvctl",  "_icv_iconvstr",       "_icv_close",
                                  "_generic_iconv", "_generic_iconv_open", "_generic_iconv_close",
                                  "_lib_version"};
    for (bool target : {false, true}) {
        const std::string &enc = target ? m.to : m.from;
        bool known = false;
        for (const auto &e : encoding_exports)
            if (enc == e.encoding) {
                want.insert(e.exports.begin(), e.exports.end());
                if (target) want.insert(e.as_target.begin(), e.as_target.end());
                known = true;
            }
        if (!known) ADD_FAILURE() << "no export list for " << enc;
    }
    return want;
}

std::string joined(const std::set<std::string> &names) {
    std::string s;
    for (const std::string &n : names)
        s += n + " ";
    return s;
}

class ModuleFile : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleFile, ::testing::ValuesIn(every_module()), module_name);

TEST_P(ModuleFile, ExportsExactlyTheInterface) {
    const loaded_module &m = *GetParam();
    auto file = read_file(m.file);
    ASSERT_TRUE(file.has_value()) << m.file;
    EXPECT_EQ(m.file.substr(m.file.rfind('/') + 1), m.pair + ".so");
    const elf_view v = read_elf(*file);
    const std::set<std::string> want = interface_of(m);
    std::set<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), v.exports.begin(), v.exports.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(v.exports.begin(), v.exports.end(), want.begin(), want.end(),
                        std::inserter(extra, extra.end()));
    EXPECT_TRUE(missing.empty()) << "missing exports: " << joined(missing);
    EXPECT_TRUE(extra.empty()) << "extra exports: " << joined(extra);
}

// A module needs the C library and nothing else: the code is compiled
// without exceptions or run-time type information and allocates through
// the C library.
TEST_P(ModuleFile, LinksOnlyTheCLibrary) {
    const loaded_module &m = *GetParam();
    auto file = read_file(m.file);
    ASSERT_TRUE(file.has_value()) << m.file;
    const std::set<std::string> needed = read_elf(*file).needed;
    EXPECT_TRUE(needed.count("libc.so.6")) << joined(needed);
    for (const std::string &lib : needed) {
#ifdef ICV_INSTRUMENTED_BUILD
        // The sanitizers' runtimes, and the C++ type information that
        // clang's undefined-behaviour checks refer to.
        if (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0 ||
            lib == "libstdc++.so.6")
            continue;
#endif
        EXPECT_EQ(lib, "libc.so.6") << "unexpected dependency";
    }
}

// As a host drives it: the version, then a handle through the entry points;
// after a reset the next character comes out as it did before, with nothing
// in front of it.
TEST_P(ModuleFile, LoadsAndConvertsThroughItsEntryPoints) {
    const loaded_module &m = *GetParam();
    EXPECT_EQ(*m.lib_version, 1);
    iconv_state *cd = m.open();
    ASSERT_NE(cd, ICV_OPEN_FAILED);
    const bytes gag = target_form(m, 0xAC00), a = target_form(m, 0x41);
    const bytes in_gag = in_source(m, ucs4le({0xAC00}));
    // A marked form's mark starts the stream, again after the reset.
    const bytes start = target_start(m);
    call_result r = convert_once(cd, in_gag + in_source(m, ucs4le({0x41})), 16, m.iconv);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(hex(r.out), hex(start + gag + a));
    EXPECT_EQ(flush(cd, 16, m.iconv).ret, 0u);
    EXPECT_EQ(hex(convert_once(cd, in_gag, start.size() + gag.size(), m.iconv).out),
              hex(start + gag));
    m.close(cd);
}

TEST(Lifecycle, FreshHandle) {
    iconv_state *cd = _icv_open();
    ASSERT_NE(cd, reinterpret_cast<iconv_state *>(-1));
    EXPECT_EQ(cd->flags, 0);
    EXPECT_EQ(cd->error, 0);
    EXPECT_EQ(cd->from_enc, &cp949_desc);
    EXPECT_EQ(cd->to_enc, &ucs4le_desc);
    EXPECT_EQ(cd->from_enc_udata, nullptr);
    EXPECT_NE(cd->to_enc_udata, nullptr);
    // The test build points the library path at a file that does not exist.
    EXPECT_EQ(cd->translit_lib, nullptr);
    EXPECT_EQ(cd->translit_fn, nullptr);
    EXPECT_EQ(cd->pending_len, 0u);
    EXPECT_EQ(cd->via_iconvstr, 0);
    _icv_close(cd);
}

TEST(Lifecycle, OpenAttrStoresTheWholeWord) {
    for (int word : {0, 0x0100, 0x12345, -1, 0x7FFF0000}) {
        iconv_state *cd = _icv_open_attr(word, reinterpret_cast<void *>(0x1));
        ASSERT_NE(cd, reinterpret_cast<iconv_state *>(-1));
        EXPECT_EQ(cd->flags, word);
        _icv_close(cd);
    }
}

TEST(Lifecycle, CloseOfNullHandleIsEbadf) {
    errno = 0;
    _icv_close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

// The open entry points' failure value is no handle either: every entry
// point that takes a handle answers it, like null, with EBADF.
TEST(Lifecycle, BadHandlesAreEbadf) {
    for (iconv_state *bad : {static_cast<iconv_state *>(nullptr), ICV_OPEN_FAILED}) {
        for (convert_fn fn : {&_icv_iconv, &_generic_iconv}) {
            char in[] = "A", out[8];
            char *ip = in, *op = out;
            size_t il = 1, ol = sizeof out;
            errno = 0;
            EXPECT_EQ(fn(bad, &ip, &il, &op, &ol), static_cast<size_t>(-1));
            EXPECT_EQ(errno, EBADF);
            EXPECT_TRUE(ip == in && il == 1 && op == out && ol == sizeof out);
            errno = 0;
            EXPECT_EQ(fn(bad, nullptr, nullptr, &op, &ol), static_cast<size_t>(-1)) << "reset";
            EXPECT_EQ(errno, EBADF);
        }
        int value = 7;
        errno = 0;
        EXPECT_EQ(_icv_iconvctl(bad, CTL_GET_FLAGS, &value), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(value, 7);
        errno = 0;
        _icv_close(bad);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(Lifecycle, AllocationFailureAtOpenLeaksNothing) {
    // Open allocates the record, then the UCS-4 byte-order block; fail each.
    for (int allowed = 0; allowed < 2; ++allowed) {
        const int live = icv_test_live_blocks;
        icv_test_allocs_before_failure = allowed;
        errno = 0;
        iconv_state *cd = _icv_open();
        icv_test_allocs_before_failure = -1;
        EXPECT_EQ(cd, reinterpret_cast<iconv_state *>(-1)) << allowed;
        EXPECT_EQ(errno, ENOMEM) << allowed;
        EXPECT_EQ(icv_test_live_blocks, live) << "leak after failure " << allowed;
        errno = 0;
        icv_test_allocs_before_failure = allowed;
        EXPECT_EQ(_icv_open_attr(0x100, nullptr), reinterpret_cast<iconv_state *>(-1));
        icv_test_allocs_before_failure = -1;
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(icv_test_live_blocks, live);
    }
    // And a normal open and close balance.
    const int live = icv_test_live_blocks;
    _icv_close(_icv_open());
    EXPECT_EQ(icv_test_live_blocks, live);
}

TEST(LifecycleDeathTest, OpenChecksItsRecord) {
    iconv_state st{};
    st.from_enc = &cp949_desc;
    st.to_enc = &ucs4le_desc;
    st.from_wchar = st.to_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&st),
                 "!st->from_wchar \\|\\| !st->to_wchar.*_generic_iconv_open");
    st.to_wchar = 0;
    EXPECT_DEATH(_generic_iconv_open(&st), "read_wchar.*generic_iconv/generic_iconv.cpp");
}

} // namespace
