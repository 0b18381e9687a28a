// Every module of the build's list of pairs, loaded as a host loads it, for
// the tests that hold for each one.  The list is made by the build from the
// same list the modules are built from, so a new module is tested here as
// soon as it is added there.
#ifndef ICV_TEST_MODULE_LIST_H
#define ICV_TEST_MODULE_LIST_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_support.h"

// A module's shared object, opened when one of its entry points is first
// used: a test program names every module of the list in its cases, and
// loads only those of the cases it runs.
class module_library;
// The address of `symbol` in the library, opening it first if need be;
// throws std::runtime_error when the file cannot be loaded or lacks it.
void *module_symbol(module_library &lib, const char *symbol);

// An entry point, usable as the pointer it resolves to (once: the tests
// call some of them in their loops).
template <class F> class entry_point {
  public:
    entry_point(module_library &lib, const char *symbol) : lib_(&lib), symbol_(symbol) {}
    entry_point(const entry_point &e) : lib_(e.lib_), symbol_(e.symbol_), at_(e.at_.load()) {}
    entry_point &operator=(const entry_point &) = delete;
    operator F() const {
        void *p = at_.load(std::memory_order_acquire);
        if (p == nullptr) {
            p = module_symbol(*lib_, symbol_);
            at_.store(p, std::memory_order_release);
        }
        return reinterpret_cast<F>(p);
    }

  private:
    module_library *lib_;
    const char *symbol_;
    mutable std::atomic<void *> at_{nullptr};
};

struct loaded_module {
    std::string pair;  // "FROM%TO"
    std::string from;  // FROM
    std::string to;    // TO
    std::string file;  // the built shared object
    std::string label; // the pair as a test name
    std::shared_ptr<module_library> library;
    entry_point<const int *> lib_version;
    entry_point<iconv_state *(*)()> open;
    entry_point<iconv_state *(*)(int flags, void *reserved)> open_attr;
    entry_point<convert_fn> iconv;   // the module's own loop, bound to its pair
    entry_point<convert_fn> generic; // the engine's general loop, from the same file
    entry_point<int (*)(iconv_state *cd, int request, void *arg)> iconvctl;
    entry_point<size_t (*)(const char *in, size_t *in_len, char *out, size_t *out_len, int flag)>
        iconvstr;
    entry_point<void (*)(iconv_state *cd)> close;
};

// Every module, each loaded at the first use of an entry point and kept for
// the life of the process.
const std::vector<loaded_module> &all_modules();
// For parameterised tests: every module, and those converting from the given
// encoding.
std::vector<const loaded_module *> every_module();
std::vector<const loaded_module *> modules_from(const std::string &from);

// UCS-4LE text in the module's target encoding, as the C library's converter
// writes it: the tests' word for what a module should write.
bytes in_target(const loaded_module &m, const bytes &ucs4le);
// The same text in the module's source encoding.
bytes in_source(const loaded_module &m, const bytes &ucs4le);
// Those converting from (to) either edition of the code page: MS-CP949 and
// WINDOWS-949.
std::vector<const loaded_module *> modules_from_cp949();
std::vector<const loaded_module *> modules_to_cp949();
// Those from either edition to a Unicode form (a code page to itself has
// its own tests, test_identity.cpp).
std::vector<const loaded_module *> modules_from_cp949_to_unicode();
// Those from any of the Korean byte encodings (both editions and EUC-KR)
// to a Unicode form.
std::vector<const loaded_module *> modules_from_korean_to_unicode();
// Those to any of the Korean byte encodings: both editions and EUC-KR.
std::vector<const loaded_module *> modules_to_korean();
// Those of them from a Unicode form.
std::vector<const loaded_module *> modules_to_korean_from_unicode();
// The C library's name of a codeset: CP949 for MS-CP949, the others as
// they are.
const char *peer_name(const std::string &codeset);
// Those converting to the given encoding.
std::vector<const loaded_module *> modules_to(const std::string &to);

// Whether the codeset is a Unicode form whose byte order a mark at the start
// tells (UTF-16, UTF-32).  in_target and in_source give such a form's text
// without the mark, in the machine's order, as the form is read without one;
// what a fresh handle writes before its first character is target_start.
bool marked_form(const std::string &codeset);
bytes target_start(const loaded_module &m);

// The form of one character in the module's target, from the same converter,
// remembered per module and character.
const bytes &target_form(const loaded_module &m, uint32_t cp);
// Appends target_form(m, cp) to `out`: how the reference model writes the
// module's target.
std::function<void(bytes &out, uint32_t cp)> target_writer(const loaded_module &m);

// For TEST_P over modules: the pair as the test's name.
inline std::string module_name(const ::testing::TestParamInfo<const loaded_module *> &info) {
    return info.param->label;
}

#endif
