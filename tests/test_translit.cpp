// Transliteration through real libraries of our own, loaded by module builds
// whose library path points at them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// One build of the module, loaded as a host loads it.
struct module {
    // Resolves the entry points by name and throws if one is null, so a test that has a module can
    // call through its pointers without checking them.
    explicit module(const char *path) {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test.
        // RTLD_LOCAL keeps the names of one build out of the symbol resolution of libraries loaded
        // later.
        h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) throw std::runtime_error(dlerror());
        open = reinterpret_cast<iconv_state *(*)()>(dlsym(h, "_icv_open"));
        close = reinterpret_cast<void (*)(iconv_state *)>(dlsym(h, "_icv_close"));
        iconv = reinterpret_cast<convert_fn>(dlsym(h, "_icv_iconv"));
        generic = reinterpret_cast<convert_fn>(dlsym(h, "_generic_iconv"));
        g_open = reinterpret_cast<int (*)(iconv_state *)>(dlsym(h, "_generic_iconv_open"));
        g_close = reinterpret_cast<void (*)(iconv_state *)>(dlsym(h, "_generic_iconv_close"));
        cp949 = static_cast<const encoding_desc *>(dlsym(h, "cp949_desc"));
        ucs4le = static_cast<const encoding_desc *>(dlsym(h, "ucs4le_desc"));
        if (!open || !close || !iconv || !generic || !g_open || !g_close || !cp949 || !ucs4le)
            throw std::runtime_error("missing entry point");
    }
    // The function pointers lead into the loaded object, so each state must be closed before its
    // module goes.
    ~module() { dlclose(h); }
    void *h;
    iconv_state *(*open)();
    void (*close)(iconv_state *);
    // iconv is called on states from open; generic is called on states that g_open has set up with
    // a chosen pair of encodings.
    convert_fn iconv, generic;
    int (*g_open)(iconv_state *);
    void (*g_close)(iconv_state *);
    const encoding_desc *cp949, *ucs4le;
};

// Whether the library at `path` is still loaded in this process.
bool loaded(const char *path) {
    // RTLD_NOLOAD never loads the file, but on success it still adds a reference. The dlclose
    // gives that back; otherwise the probe itself would keep the library loaded and later checks
    // would prove nothing.
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

// Gives the address of the counter inside the library, or null if the library is not loaded yet.
// The pointer is good only while something else keeps the library loaded.
int *call_counter(const char *lib) {
    void *h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    auto *n = static_cast<int *>(dlsym(h, "translit_calls"));
    dlclose(h); // the handle under test still holds it
    return n;
}

TEST(TranslitLoading, EachHandleHoldsItsReferenceAndTheLibraryStays) {
    // The three rows separate the two fields: a library with the function, a library without it,
    // and no library at all. Opening a handle must succeed in each.
    struct {
        const char *module_path;
        const char *lib; // null: no library file
        bool has_fn;
    } cases[] = {
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, true},
        {ICV_MODULE_TRANSLIT_no_symbol, ICV_TRANSLIT_LIB_no_symbol, false},
        {ICV_MODULE_TRANSLIT_missing, nullptr, false},
    };
    for (const auto &c : cases) {
        module m(c.module_path);
        iconv_state *a = m.open(), *b = m.open();
        // iconv_open reports failure as (iconv_t)-1, not as null, so that is the value to compare
        // with.
        ASSERT_NE(a, reinterpret_cast<iconv_state *>(-1));
        ASSERT_NE(b, reinterpret_cast<iconv_state *>(-1));
        EXPECT_EQ(a->translit_lib != nullptr, c.lib != nullptr) << c.module_path;
        EXPECT_EQ(a->translit_fn != nullptr, c.has_fn) << c.module_path;
        if (c.lib) {
            EXPECT_TRUE(loaded(c.lib));
            m.close(a);
            EXPECT_TRUE(loaded(c.lib)) << "the other handle still holds the library";
            m.close(b);
            // Loaded once, the library stays for the handles opened later,
            // which then do not load it from its file again.
            EXPECT_TRUE(loaded(c.lib)) << "the library was unloaded with the last handle";
        } else {
            m.close(a);
            m.close(b);
        }
    }
}

// The reverse pair from a module build: UCS-4LE in, CP949 out, where most
// values are non-identical.
class ReversePair {
  public:
    // The state starts zeroed and gets both descriptors before g_open sees it. Here a return of 0
    // from g_open means failure. The behaviour flags go in last, after set-up has succeeded.
    ReversePair(const module &m, int flags) : m_(m) {
        st_ = static_cast<iconv_state *>(std::calloc(1, sizeof(iconv_state)));
        st_->from_enc = m.ucs4le;
        st_->to_enc = m.cp949;
        if (m.g_open(st_) == 0) throw std::runtime_error("set-up failed");
        st_->flags = flags;
    }
    // g_close needs the state's memory and the module's code, so it runs before the free and while
    // the module is still loaded.
    ~ReversePair() {
        m_.g_close(st_);
        std::free(st_);
    }
    iconv_state *get() { return st_; }

  private:
    // Held by reference: declare the module before the pair, so that the pair is destroyed first.
    const module &m_;
    iconv_state *st_;
};

struct translit_case {
    const char *variant_module;
    // Null where no call count is to be checked.
    const char *lib;
    uint32_t cp;
    int flags;
    bytes out;
    bool asks; // whether the library is consulted
};

// The output expected when a value gets no transliteration and no other behaviour applies.
const bytes Q = {'?'};

TEST(Transliterate, RulesWithTheReversePair) {
    // The discard and hex bits take precedence over TRANSLITERATE, so those rows expect no call.
    // In the hex row 0xAC00 is the UCS-4LE bytes 00 AC 00 00, and each byte becomes its own NI--XX
    // form.
    const translit_case cases[] = {
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC00, TRANSLITERATE, {'G', 'A'}, true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0x4E00, TRANSLITERATE, {'1'}, true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC01, TRANSLITERATE, {}, true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC02, TRANSLITERATE, Q, true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC03, TRANSLITERATE, Q, true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC04, TRANSLITERATE, to_bytes("abcdefgh"),
         true},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC00, 0, Q, false},
        {ICV_MODULE_TRANSLIT_ok,
         ICV_TRANSLIT_LIB_ok,
         0xAC00,
         TRANSLITERATE | DISCARD_NON_ID,
         {},
         false},
        {ICV_MODULE_TRANSLIT_ok, ICV_TRANSLIT_LIB_ok, 0xAC00, TRANSLITERATE | HEX_NON_ID,
         to_bytes("NI--00NI--ACNI--00NI--00"), false},
        // Lengths outside the 32-byte area or not whole values are no answer.
        {ICV_MODULE_TRANSLIT_out_of_range, ICV_TRANSLIT_LIB_out_of_range, 0xAC00, TRANSLITERATE, Q,
         true},
        {ICV_MODULE_TRANSLIT_out_of_range, ICV_TRANSLIT_LIB_out_of_range, 0x4E00, TRANSLITERATE, Q,
         true},
        {ICV_MODULE_TRANSLIT_out_of_range, ICV_TRANSLIT_LIB_out_of_range, 0xAC01, TRANSLITERATE, Q,
         true},
        {ICV_MODULE_TRANSLIT_out_of_range, ICV_TRANSLIT_LIB_out_of_range, 0xAC02, TRANSLITERATE, Q,
         true},
        {ICV_MODULE_TRANSLIT_no_symbol, nullptr, 0xAC00, TRANSLITERATE, Q, false},
        {ICV_MODULE_TRANSLIT_missing, nullptr, 0xAC00, TRANSLITERATE, Q, false},
    };
    for (const auto &c : cases) {
        module m(c.variant_module);
        ReversePair st(m, c.flags);
        // Looked up after the pair is set up, because call_counter finds only a library that is
        // already loaded.
        int *calls = c.lib ? call_counter(c.lib) : nullptr;
        // The library can stay loaded from one row to the next with its count kept, so only the
        // difference across the call is meaningful.
        int before = calls ? *calls : 0;
        // The value stands between A and B, which shows that conversion carries on after it.
        call_result r = convert_once(st.get(), ucs4le({0x41, c.cp, 0x42}), 64, m.generic);
        SCOPED_TRACE(c.variant_module);
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(r.ret, 4u) << "the character's four input bytes are non-identical";
        EXPECT_EQ(r.err, 0);
        // For 0xAC00 answered with GA this builds AGAB; for an empty answer it builds AB.
        bytes want(1, 'A');
        for (unsigned char b : c.out)
            want.push_back(b);
        want.push_back('B');
        EXPECT_EQ(hex(r.out), hex(want));
        EXPECT_EQ(r.in_left, 0u);
        if (calls) {
            EXPECT_EQ(*calls - before, c.asks ? 1 : 0);
        }
    }
}

// GA needs two bytes. With room for one, the call must write nothing and leave all four input
// bytes, so the same state can retry.
TEST(Transliterate, ResultThatDoesNotFitIsAskedAgain) {
    module m(ICV_MODULE_TRANSLIT_ok);
    ReversePair st(m, TRANSLITERATE);
    int *calls = call_counter(ICV_TRANSLIT_LIB_ok);
    ASSERT_NE(calls, nullptr);
    int before = *calls;
    const bytes in = ucs4le({0xAC00});
    call_result r = convert_once(st.get(), in, 1, m.generic);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_TRUE(r.out.empty()) << "half a transliteration was written";
    EXPECT_EQ(r.in_left, 4u);
    r = convert_once(st.get(), in, 2, m.generic);
    EXPECT_EQ(r.ret, 4u);
    EXPECT_EQ(r.out, to_bytes("GA"));
    // One call for each attempt: the answer from the failed attempt is not kept.
    EXPECT_EQ(*calls - before, 2);
}

TEST(Transliterate, ModulePairIsUnaffected) {
    // With the module's own pair nothing is non-identical: the bits change
    // no output, every successful call returns 0, library or not.
    const bytes in = *read_file(std::string(ICV_TEST_DATA_DIR) + "/sample.txt");
    // Filled by the first run, with flags 0; every later module and flag combination must match
    // it.
    bytes want;
    for (const char *path :
         {ICV_MODULE_TRANSLIT_ok, ICV_MODULE_TRANSLIT_missing, ICV_MODULE_TRANSLIT_out_of_range}) {
        module m(path);
        for (int flags : {0, TRANSLITERATE, DISCARD_NON_ID, HEX_NON_ID,
                          TRANSLITERATE | DISCARD_NON_ID | HEX_NON_ID}) {
            iconv_state *cd = m.open();
            cd->flags = flags;
            // Four output bytes for each input byte, so that lack of room does not end the call.
            call_result r = convert_once(cd, in, in.size() * 4, m.iconv);
            m.close(cd);
            EXPECT_EQ(r.ret, 0u) << path << " " << flags;
            if (want.empty()) want = r.out;
            EXPECT_EQ(r.out, want) << path << " " << flags;
        }
    }
}

} // namespace
