/*
 * Turns the build's table of pairs into a fixed list of modules, picks subsets of it by source or
 * target, and supplies the C library's rendering of text in a module's encodings. Listing stores
 * file and symbol names without opening anything; the first use of an entry point goes through
 * module_symbol to dlopen and dlsym. The subsets hold pointers into the one static list. Expected
 * text starts as UCS-4LE and goes through from_ucs4le, and target_form remembers the result for
 * single characters.
 */
#include "module_list.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "c_iconv.h"
#include "icv_table.h"

namespace {

struct module_file {
    const char *pair, *file;
};

// One row per module of the list of pairs, written by the build.
const module_file files[] = {
#include "module_files.inc"
};

} // namespace

// Has no dlclose: entry points keep the bare addresses they resolve, which must stay mapped.
class module_library {
  public:
    explicit module_library(std::string file) : file_(std::move(file)) {}
    void *symbol(const char *name) {
        // Concurrent first uses open the file once, the others waiting for the outcome. A failed
        // open is not tried again; its message is kept for later throws, because dlerror forgets
        // it once read.
        std::call_once(opened_, [this] {
            dl_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (dl_ == nullptr) error_ = dlerror();
        });
        if (dl_ == nullptr) throw std::runtime_error("dlopen " + file_ + ": " + error_);
        void *p = dlsym(dl_, name);
        if (p == nullptr) throw std::runtime_error(file_ + " lacks " + name);
        return p;
    }

  private:
    std::string file_;
    std::once_flag opened_;
    void *dl_ = nullptr;
    std::string error_;
};

// The header has the class declared but not defined, so its entry_point template reaches the
// library through this function.
void *module_symbol(module_library &lib, const char *symbol) {
    return lib.symbol(symbol);
}

namespace {

loaded_module listed(const module_file &f) {
    const std::string pair = f.pair;
    // For MS-CP949%UTF-8 the cut is 8, which gives MS-CP949 and UTF-8.
    const size_t cut = pair.find('%');
    if (cut == std::string::npos) throw std::runtime_error("no FROM%TO pair: " + pair);
    // The entry points below keep a bare pointer to this object; the shared_ptr stored beside them
    // keeps it alive, in copies of the module too.
    const auto lib = std::make_shared<module_library>(f.file);
    // Follows the order of loaded_module's members. The entries for _icv_iconv and _generic_iconv
    // have the same type, so the compiler would not notice them swapped.
    return {pair,
            pair.substr(0, cut),
            pair.substr(cut + 1),
            f.file,
            readable_name(pair),
            lib,
            {*lib, "_lib_version"},
            {*lib, "_icv_open"},
            {*lib, "_icv_open_attr"},
            {*lib, "_icv_iconv"},
            {*lib, "_generic_iconv"},
            {*lib, "_icv_iconvctl"},
            {*lib, "_icv_iconvstr"},
            {*lib, "_icv_close"}};
}

} // namespace

const std::vector<loaded_module> &all_modules() {
    // Built once, at the first call; the addresses of its elements serve as handles and cache
    // keys, so it must not grow later.
    static const std::vector<loaded_module> mods = [] {
        std::vector<loaded_module> v;
        for (const module_file &f : files)
            v.push_back(listed(f));
        return v;
    }();
    return mods;
}

std::vector<const loaded_module *> every_module() {
    std::vector<const loaded_module *> v;
    for (const loaded_module &m : all_modules())
        v.push_back(&m);
    return v;
}

std::vector<const loaded_module *> modules_from(const std::string &from) {
    std::vector<const loaded_module *> v;
    for (const loaded_module &m : all_modules())
        if (m.from == from) v.push_back(&m);
    return v;
}

std::vector<const loaded_module *> modules_from_cp949() {
    std::vector<const loaded_module *> v = modules_from("MS-CP949");
    for (const loaded_module *m : modules_from("WINDOWS-949"))
        v.push_back(m);
    return v;
}

std::vector<const loaded_module *> modules_from_cp949_to_unicode() {
    std::vector<const loaded_module *> v;
    for (const loaded_module *m : modules_from_cp949())
        if (m->from != m->to) v.push_back(m);
    return v;
}

std::vector<const loaded_module *> modules_from_korean_to_unicode() {
    std::vector<const loaded_module *> v = modules_from_cp949_to_unicode();
    for (const loaded_module *m : modules_from("EUC-KR"))
        if (m->from != m->to) v.push_back(m);
    return v;
}

std::vector<const loaded_module *> modules_to_cp949() {
    std::vector<const loaded_module *> v = modules_to("MS-CP949");
    for (const loaded_module *m : modules_to("WINDOWS-949"))
        v.push_back(m);
    return v;
}

std::vector<const loaded_module *> modules_to_korean() {
    std::vector<const loaded_module *> v = modules_to_cp949();
    for (const loaded_module *m : modules_to("EUC-KR"))
        v.push_back(m);
    return v;
}

std::vector<const loaded_module *> modules_to_korean_from_unicode() {
    std::vector<const loaded_module *> v;
    for (const loaded_module *m : modules_to_korean())
        if (m->from != m->to) v.push_back(m);
    return v;
}

// A name outside the table comes back as a pointer into codeset, so the argument must outlive the
// result.
const char *peer_name(const std::string &codeset) {
#define X(name, aliases, glibc, icu, python)                                                       \
    if (codeset == name) return glibc;
    ICV_ENCODINGS(X)
#undef X
    return codeset.c_str();
}

namespace {

constexpr bool native_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The name of a form's text without a mark: the fixed order that is the
// machine's.
const char *unmarked_name(const std::string &codeset) {
    if (codeset == "UTF-16") return native_big ? "UTF-16BE" : "UTF-16LE";
    if (codeset == "UTF-32") return native_big ? "UTF-32BE" : "UTF-32LE";
    return peer_name(codeset);
}

bytes from_ucs4le(const std::string &codeset, const bytes &ucs4le) {
    // The plain names UTF-16 and UTF-32 would make the C library write a mark before the text; the
    // fixed-order names do not.
    const char *name = marked_form(codeset) ? unmarked_name(codeset) : peer_name(codeset);
    const auto out = peer_convert(name, "UCS-4LE", std::string(ucs4le.begin(), ucs4le.end()));
    if (!out) throw std::runtime_error("the C library rejects UCS-4LE [" + hex(ucs4le) + "]");
    return bytes(out->begin(), out->end());
}

} // namespace

bool marked_form(const std::string &codeset) {
#define X(name, kind, big, marked)                                                                 \
    if (codeset == name) return marked;
    ICV_UNICODE_FORMS(X)
#undef X
    return false;
}

bytes target_start(const loaded_module &m) {
    // U+FEFF written in the machine's order is the mark: FF FE for UTF-16 on a little-endian
    // machine. Other targets start with nothing.
    return marked_form(m.to) ? from_ucs4le(m.to, ucs4le({0xFEFF})) : bytes{};
}

bytes in_target(const loaded_module &m, const bytes &ucs4le) {
    return from_ucs4le(m.to, ucs4le);
}

bytes in_source(const loaded_module &m, const bytes &ucs4le) {
    return from_ucs4le(m.from, ucs4le);
}

std::vector<const loaded_module *> modules_to(const std::string &to) {
    std::vector<const loaded_module *> v;
    for (const loaded_module &m : all_modules())
        if (m.to == to) v.push_back(&m);
    return v;
}

// The returned reference stays good as the cache grows, because unordered_map does not move its
// elements. The key holds the module's address, so m has to be one of the list, not a temporary
// copy.
const bytes &target_form(const loaded_module &m, uint32_t cp) {
    // Hashed: the reference model asks for every character it writes.
    struct hash {
        size_t operator()(const std::pair<const loaded_module *, uint32_t> &k) const {
            return std::hash<const void *>()(k.first) * 31 + k.second;
        }
    };
    static std::unordered_map<std::pair<const loaded_module *, uint32_t>, bytes, hash> forms;
    auto [it, fresh] = forms.try_emplace({&m, cp});
    if (fresh) it->second = in_target(m, ucs4le({cp}));
    return it->second;
}

std::function<void(bytes &out, uint32_t cp)> target_writer(const loaded_module &m) {
    // Captures the module by reference, so the writer must not outlive it.
    return [&m](bytes &out, uint32_t cp) {
        const bytes &form = target_form(m, cp);
        out.insert(out.end(), form.begin(), form.end());
    };
}
