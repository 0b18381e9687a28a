/*
 * Loads a converter module from a shared library and presents it as a converter, driven by the
 * shared iconv-style loops. load_module resolves the entry points once into a table; the
 * converters made from it share that table, and each opens its own handle and closes it when
 * destroyed.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include "iconv_style.h"
#include "icv_module.h"
#include "peers.h"

struct module_entry_points {
    void *lib;
    decltype(&_icv_open) open;
    decltype(&_icv_iconv) iconv;
    decltype(&_icv_close) close;
};

namespace {

// Failure is the pointer value -1, as with iconv_open(3), so a test for null would miss it.
iconv_state *const bad_state = reinterpret_cast<iconv_state *>(-1);

template <class F> F resolve(void *lib, const std::string &path, const char *name) {
    void *sym = dlsym(lib, name);
    if (sym == nullptr) die(path + " lacks " + name);
    return reinterpret_cast<F>(sym);
}

class module_conv final : public converter {
  public:
    explicit module_conv(std::shared_ptr<const module_entry_points> m)
        : m_(std::move(m)), cd_(m_->open()) {
        if (cd_ == bad_state) die("_icv_open failed");
    }
    ~module_conv() override { m_->close(cd_); }
    module_conv(const module_conv &) = delete;
    module_conv &operator=(const module_conv &) = delete;

    bool convert(std::string_view in, size_t chunk, unsigned char *out, size_t room,
                 const sink &s) override {
        return iconv_style_convert(m_->iconv, cd_, in, chunk, out, room, s);
    }
    bool one(std::string_view in, unsigned char *out, size_t room, size_t *produced) override {
        return iconv_style_one(m_->iconv, cd_, in, out, room, produced);
    }

  private:
    // Must stay declared before cd_: members are initialised in this order, and cd_ is opened
    // through m_ after the constructor's argument has been moved from.
    std::shared_ptr<const module_entry_points> m_;
    iconv_state *cd_;
};

} // namespace

std::shared_ptr<const module_entry_points> load_module(const std::string &path) {
    struct stat sb;
    // A file that is not there gives null for the caller to handle, while one that exists but
    // cannot be loaded ends in die.
    if (stat(path.c_str(), &sb) != 0) return nullptr;
    // RTLD_NOW brings out unresolved symbols here rather than during a timed run, and RTLD_LOCAL
    // keeps the equal symbol names of several modules apart.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) die("cannot load " + path + ": " + dlerror());
    if (*resolve<const int *>(lib, path, "_lib_version") != ICV_LIB_VERSION)
        die(path + " has an unexpected _lib_version");
    // Never unloaded: handles may outlive any one owner of the table.
    return std::make_shared<const module_entry_points>(
        module_entry_points{lib, resolve<decltype(&_icv_open)>(lib, path, "_icv_open"),
                            resolve<decltype(&_icv_iconv)>(lib, path, "_icv_iconv"),
                            resolve<decltype(&_icv_close)>(lib, path, "_icv_close")});
}

converter_ptr open_module(std::shared_ptr<const module_entry_points> m) {
    return std::make_unique<module_conv>(std::move(m));
}
