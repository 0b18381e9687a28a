// MS-CP949 to UCS-4LE: the module against glibc iconv(3) and ICU.
//
// Every converter runs the same job on the same bytes: a whole input through
// a 64 KiB output buffer, refilled until the input is used up, then the
// end-of-input call.  Before anything is timed the outputs of all of them are
// compared byte for byte; a benchmark of converters that disagree would
// compare different work, so any difference stops the program.
//
// The module is loaded with dlopen and driven through its C entry points,
// exactly as a host drives it.
#include <dirent.h>
#include <dlfcn.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "icv_module.h"

#ifdef BENCH_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#endif

namespace {

// This is a multiple of 4, so a full buffer holds exactly 65536 / 4 = 16384 UCS-4 units and no
// unit is split between two parts.
constexpr size_t OUT_BUF = 64 * 1024;
constexpr size_t DEFAULT_INPUT_BYTES = 1 << 20;
constexpr size_t SMALL_CALL_CHARS = 4096; // a power of two: the index wraps by masking
constexpr const char *ICU_SOURCE_NAME = "windows-949";

// Set-up and verification failures end here with status 1, so no timing is printed after a failed
// check.
[[noreturn]] void die(const std::string &msg) {
    std::fprintf(stderr, "bench_convert: %s\n", msg.c_str());
    std::exit(1);
}

// Binary mode keeps the bytes as they are on disk. Only a file that cannot be opened gives
// nullopt; an empty file gives an empty string.
std::optional<std::string> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A variable that is set but empty counts as unset. The pointer returned belongs to the
// environment or to the caller's fallback, so it must not be freed.
const char *env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// ---------------------------------------------------------------------------
// The module, as a host sees it.

struct module_api {
    // The handle stays open for the life of the process, because the pointers below point into the
    // loaded library.
    void *lib = nullptr;
    // The pointer types are taken from the declarations in icv_module.h, so they follow the
    // header. decltype does not evaluate its operand, so this creates no link-time need for the
    // symbol itself.
    decltype(&_icv_open) open = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_close) close = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;
};

// The pointers are null until load_module has run, so no ours_conv may be constructed before that.
module_api g_mod;

// Serves functions and data alike. For a data symbol such as _lib_version the result is the
// address of the variable, which the caller must dereference.
template <class F> F resolve(void *lib, const char *name) {
    void *sym = dlsym(lib, name);
    if (sym == nullptr) die(std::string("module lacks ") + name);
    return reinterpret_cast<F>(sym);
}

// RTLD_NOW binds the module's undefined functions at load time, so a missing one stops the program
// here and lazy binding is not charged to the first timed call. RTLD_LOCAL keeps the module's
// symbols out of the lookups of libraries loaded later.
void load_module() {
    const char *path = env_or("ICV_BENCH_MODULE", BENCH_MODULE_PATH);
    g_mod.lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (g_mod.lib == nullptr) die(std::string("cannot load module: ") + dlerror());
    const int *version = resolve<const int *>(g_mod.lib, "_lib_version");
    // The version is compared before an entry point is resolved, because the pointer types used
    // below are those of the header this program was built with.
    if (*version != ICV_LIB_VERSION) die("module has an unexpected _lib_version");
    g_mod.open = resolve<decltype(g_mod.open)>(g_mod.lib, "_icv_open");
    g_mod.iconv = resolve<decltype(g_mod.iconv)>(g_mod.lib, "_icv_iconv");
    g_mod.close = resolve<decltype(g_mod.close)>(g_mod.lib, "_icv_close");
    g_mod.iconvstr = resolve<decltype(g_mod.iconvstr)>(g_mod.lib, "_icv_iconvstr");
    std::fprintf(stderr, "module: %s\n", path);
}

// Failure to open is reported as -1 cast to a pointer, not as null, so a null test would miss it.
// iconv_open uses the same convention for BAD_ICONV.
iconv_state *const BAD_STATE = reinterpret_cast<iconv_state *>(-1);
const iconv_t BAD_ICONV = reinterpret_cast<iconv_t>(-1);
// Only this value means failure. Other results of iconv are counts of irreversible conversions, so
// code here compares with FAILED and does not test for non-zero.
constexpr size_t FAILED = static_cast<size_t>(-1);

// ---------------------------------------------------------------------------
// The converters.  Each one offers the same two jobs: `convert` runs a whole
// input through the caller's OUT_BUF-byte buffer, handing every filled part
// to `sink`; `one` converts a single short piece in one call.

// Our module and glibc share the iconv(3) calling convention, so they share
// the driving loop too.
template <class Handle, class Fn>
bool iconv_style_convert(Fn fn, Handle h, const std::string &in, unsigned char *buf,
                         const auto &sink) {
    // The iconv interface takes a char ** for its input, hence the cast. The call moves inp and
    // inleft forward together, which is how the next pass resumes where this one stopped.
    char *inp = const_cast<char *>(in.data());
    size_t inleft = in.size();
    // Empty input skips the loop and goes straight to the end-of-input call.
    while (inleft > 0) {
        char *outp = reinterpret_cast<char *>(buf);
        // Each pass starts again at the front of the same buffer, so the sink has to use or copy a
        // part before it returns.
        size_t outleft = OUT_BUF;
        const size_t before = inleft;
        size_t r = fn(h, &inp, &inleft, &outp, &outleft);
        // errno is saved before the sink runs, since a sink that allocates memory could change it.
        const int err = errno;
        const size_t produced = OUT_BUF - outleft;
        sink(buf, produced);
        // E2BIG with some output is the normal sign of a full buffer. With ASCII, 1 MiB of input
        // becomes 4 MiB of output, which takes 64 passes of 64 KiB. E2BIG with no output means
        // that even an empty buffer was too small, and another error means the input was refused;
        // both end the job. The sink has by then received the part before the error, so a caller
        // must discard its output on false.
        if (r == FAILED && (err != E2BIG || produced == 0)) return false;
        // A call that neither reads nor writes would repeat for ever.
        if (produced == 0 && inleft == before) return false;
    }
    // End of input: flush whatever the handle holds and reset it, so that
    // the next round starts from the initial state.
    char *outp = reinterpret_cast<char *>(buf);
    size_t outleft = OUT_BUF;
    // A null input pointer with a real output buffer asks for any closing bytes and returns the
    // handle to its initial state. Those bytes go to the sink too, since they count as output.
    if (fn(h, nullptr, nullptr, &outp, &outleft) == FAILED) return false;
    sink(buf, OUT_BUF - outleft);
    return true;
}

// Makes a single call with no flush afterwards, so the handle's state carries over to the next
// piece. Success needs the whole piece to be read; a full output buffer is a failure here, unlike
// in iconv_style_convert. The byte count is set in either case.
template <class Handle, class Fn>
bool iconv_style_one(Fn fn, Handle h, const char *p, size_t n, unsigned char *out, size_t cap,
                     size_t *produced) {
    char *inp = const_cast<char *>(p);
    size_t inleft = n;
    char *outp = reinterpret_cast<char *>(out);
    size_t outleft = cap;
    size_t r = fn(h, &inp, &inleft, &outp, &outleft);
    *produced = cap - outleft;
    return r != FAILED && inleft == 0;
}

// Owns one module handle from construction to destruction. Copying is deleted because two copies
// would close the same handle. The constructor ends the program on failure, so the destructor only
// meets handles that were opened.
struct ours_conv {
    iconv_state *cd;
    ours_conv() : cd(g_mod.open()) {
        if (cd == BAD_STATE) die("_icv_open failed");
    }
    ~ours_conv() { g_mod.close(cd); }
    ours_conv(const ours_conv &) = delete;
    ours_conv &operator=(const ours_conv &) = delete;

    bool convert(const std::string &in, unsigned char *buf, const auto &sink) {
        return iconv_style_convert(g_mod.iconv, cd, in, buf, sink);
    }
    bool one(const char *p, size_t n, unsigned char *out, size_t cap, size_t *produced) {
        return iconv_style_one(g_mod.iconv, cd, p, n, out, cap, produced);
    }
};

// glibc knows CP949 as an alias of its UHC converter.
struct glibc_conv {
    // Ownership works as in ours_conv: one descriptor per object, closed once, with no copies.
    iconv_t cd;
    glibc_conv() : cd(iconv_open("UCS-4LE", "CP949")) {
        if (cd == BAD_ICONV) die("iconv_open(\"UCS-4LE\", \"CP949\") failed");
    }
    ~glibc_conv() { iconv_close(cd); }
    glibc_conv(const glibc_conv &) = delete;
    glibc_conv &operator=(const glibc_conv &) = delete;

    bool convert(const std::string &in, unsigned char *buf, const auto &sink) {
        return iconv_style_convert(iconv, cd, in, buf, sink);
    }
    bool one(const char *p, size_t n, unsigned char *out, size_t cap, size_t *produced) {
        return iconv_style_one(iconv, cd, p, n, out, cap, produced);
    }
};

#ifdef BENCH_HAVE_ICU
// ICU converts through UTF-16, so there are two fair routes to UCS-4LE, and
// both are measured:
//  - ucnv_convertEx from windows-949 to a UTF-32LE converter: ICU's own
//    any-to-any path, with a caller-supplied pivot buffer so that its
//    internal 1 KiB default does not cut the work into small pieces;
//  - ucnv_toUnicode into a UTF-16 buffer, then u_strToUTF32 from it: the
//    same two steps without the second converter's callback machinery.
//    UChar32 is host order, so this route is UTF-32LE only on a
//    little-endian host.
// Both stop at the first illegal sequence like the other two converters, so
// that no substitution can hide a difference.
constexpr int32_t PIVOT_UCHARS = 16 * 1024;
// The count is 65536 / 4 = 16384 UTF-16 units. A unit never yields more than one code point, so
// one full part of UTF-16 always fits the output buffer as UTF-32.
constexpr int32_t U16_UCHARS = static_cast<int32_t>(OUT_BUF / sizeof(UChar32));

// ICU functions do nothing when the error code passed in already shows a failure, so one test
// after both setters covers the pair. The caller owns the converter and must close it with
// ucnv_close.
UConverter *open_icu(const char *name) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open(name, &err);
    if (U_FAILURE(err)) die(std::string("ucnv_open(\"") + name + "\"): " + u_errorName(err));
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) die(std::string("cannot set ICU callbacks: ") + u_errorName(err));
    return c;
}

// The pivot lives in the object, so its allocation happens once at construction and not inside a
// timed conversion.
struct icu_convertex_conv {
    UConverter *src = open_icu(ICU_SOURCE_NAME);
    UConverter *dst = open_icu("UTF-32LE");
    std::vector<UChar> pivot = std::vector<UChar>(PIVOT_UCHARS);
    icu_convertex_conv() = default;
    ~icu_convertex_conv() {
        ucnv_close(src);
        ucnv_close(dst);
    }
    icu_convertex_conv(const icu_convertex_conv &) = delete;
    icu_convertex_conv &operator=(const icu_convertex_conv &) = delete;

    bool convert(const std::string &in, unsigned char *buf, const auto &sink) {
        const char *s = in.data();
        const char *const limit = s + in.size();
        // ps is the read position in the pivot and pt the write position. They are declared
        // outside the loop because a full output buffer can leave UTF-16 units in the pivot that
        // have been decoded but not yet written; restarting them on each pass would lose those
        // units.
        UChar *ps = pivot.data(), *pt = pivot.data();
        // True on the first pass only, which puts both converters and the pivot in their initial
        // state. A reset on a later pass would throw away what the previous one left pending.
        UBool reset = true;
        for (;;) {
            char *t = reinterpret_cast<char *>(buf);
            UErrorCode err = U_ZERO_ERROR;
            // The flush argument is true on each pass because limit is the real end of the input,
            // so a character cut short there is reported as an error instead of being awaited.
            ucnv_convertEx(dst, src, &t, t + OUT_BUF, &s, limit, pivot.data(), &ps, &pt,
                           pivot.data() + PIVOT_UCHARS, reset, true, &err);
            reset = false;
            // The part is handed over before the error is examined, since an overflow comes with a
            // filled buffer.
            sink(buf, static_cast<size_t>(t - reinterpret_cast<char *>(buf)));
            // Overflow only means that the buffer is full, and s already stands at the next unread
            // byte. Any other failure returns false, while ICU's warnings count as success.
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            return U_SUCCESS(err);
        }
    }
    // The pivot positions start afresh because nothing is carried from one piece to the next. The
    // reset argument is false, so a call does not pay for a reset, and flush is true, so an
    // incomplete character fails at once. The piece must be read to its end to succeed.
    bool one(const char *p, size_t n, unsigned char *out, size_t cap, size_t *produced) {
        const char *s = p;
        UChar *ps = pivot.data(), *pt = pivot.data();
        char *t = reinterpret_cast<char *>(out);
        UErrorCode err = U_ZERO_ERROR;
        ucnv_convertEx(dst, src, &t, t + cap, &s, p + n, pivot.data(), &ps, &pt,
                       pivot.data() + PIVOT_UCHARS, false, true, &err);
        *produced = static_cast<size_t>(t - reinterpret_cast<char *>(out));
        return U_SUCCESS(err) && s == p + n;
    }
};

// Decodes a part into UTF-16, widens it to UTF-32 in the caller's buffer, and repeats until the
// decoder stops overflowing. The only thing kept between parts outside the converter is a lead
// surrogate that was parted from its trail.
struct icu_touchars_conv {
    static_assert(std::endian::native == std::endian::little,
                  "u_strToUTF32 writes host order; this route assumes little-endian");
    UConverter *src = open_icu(ICU_SOURCE_NAME);
    std::vector<UChar> u16 = std::vector<UChar>(U16_UCHARS);
    icu_touchars_conv() = default;
    ~icu_touchars_conv() { ucnv_close(src); }
    icu_touchars_conv(const icu_touchars_conv &) = delete;
    icu_touchars_conv &operator=(const icu_touchars_conv &) = delete;

    // At most U16_UCHARS code units become at most as many code points, which
    // is what fits in OUT_BUF.
    bool convert(const std::string &in, unsigned char *buf, const auto &sink) {
        // Clears whatever an earlier conversion left in the converter, for example one that
        // stopped at an illegal sequence.
        ucnv_resetToUnicode(src);
        const char *s = in.data();
        const char *const limit = s + in.size();
        int32_t carry = 0; // a lead surrogate that ended the previous part
        for (;;) {
            // New units are written after the carried surrogate, if there is one, so the pass has
            // room for 16384 or 16383 of them.
            UChar *t = u16.data() + carry;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(src, &t, u16.data() + U16_UCHARS, &s, limit, nullptr, true, &err);
            // Overflow is the ordinary way for a part to end and is kept apart from real failures,
            // which return false before anything of that part reaches the sink.
            const bool more = err == U_BUFFER_OVERFLOW_ERROR;
            if (!more && U_FAILURE(err)) return false;
            int32_t len = static_cast<int32_t>(t - u16.data());
            // u_strToUTF32 refuses an unpaired surrogate, so a lead at the very end of a part must
            // wait for its trail. If u16[16383] is a lead, len drops from 16384 to 16383 and that
            // unit opens the next part. Without overflow the input is finished and there is
            // nothing to wait for.
            carry = more && len > 0 && U16_IS_LEAD(u16[len - 1]) ? 1 : 0;
            len -= carry;
            int32_t n32 = 0;
            UErrorCode err32 = U_ZERO_ERROR;
            u_strToUTF32(reinterpret_cast<UChar32 *>(buf), U16_UCHARS, &n32, u16.data(), len,
                         &err32);
            // A part that fills all 16384 places leaves no room for ICU's terminator. That yields
            // a warning, not a failure, so full parts pass this test.
            if (U_FAILURE(err32)) return false;
            sink(buf, static_cast<size_t>(n32) * sizeof(UChar32));
            // The move has to follow the widening, because u16[0] is still part of the text until
            // then. len was already reduced by one, so u16[len] is the held surrogate.
            if (carry) u16[0] = u16[len];
            if (!more) return true;
        }
    }
    // Meant for a piece of very few characters: tmp holds 8 UTF-16 units, and a piece needing more
    // overflows and returns false. The capacity is divided by 4 because u_strToUTF32 counts in
    // UChar32 units, not bytes.
    bool one(const char *p, size_t n, unsigned char *out, size_t cap, size_t *produced) {
        UChar tmp[8];
        UChar *t = tmp;
        const char *s = p;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(src, &t, tmp + 8, &s, p + n, nullptr, true, &err);
        if (U_FAILURE(err) || s != p + n) return false;
        int32_t n32 = 0;
        u_strToUTF32(reinterpret_cast<UChar32 *>(out), static_cast<int32_t>(cap / 4), &n32, tmp,
                     static_cast<int32_t>(t - tmp), &err);
        *produced = static_cast<size_t>(n32) * 4;
        return U_SUCCESS(err);
    }
};

// ICU's character-at-a-time interface: the natural ICU call when a host
// converts one character per call.  Only the small-call benchmark uses it.
struct icu_nextuchar_conv {
    // It has no convert method, so it can be used with check_small and bm_small_call but not with
    // bm_convert or check_peer.
    UConverter *src = open_icu(ICU_SOURCE_NAME);
    icu_nextuchar_conv() = default;
    ~icu_nextuchar_conv() { ucnv_close(src); }
    icu_nextuchar_conv(const icu_nextuchar_conv &) = delete;
    icu_nextuchar_conv &operator=(const icu_nextuchar_conv &) = delete;

    // Reads one code point and requires that it used up the whole piece, so a piece of two
    // characters returns false.
    bool one(const char *p, size_t n, unsigned char *out, size_t cap, size_t *produced) {
        const char *s = p;
        UErrorCode err = U_ZERO_ERROR;
        UChar32 c = ucnv_getNextUChar(src, &s, p + n, &err);
        if (U_FAILURE(err) || s != p + n || cap < 4) return false;
        const uint32_t v = static_cast<uint32_t>(c);
        // Shifting out the bytes from the lowest up gives little-endian output on any host: U+AC00
        // becomes 00 AC 00 00.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned char>(v >> (8 * i));
        *produced = 4;
        return true;
    }
};
#endif

// Collects a whole conversion in memory, for filtering and verification and not for timing. The
// sink has to copy, since the converter reuses buf for the next part. On failure the partial
// output is dropped and nullopt is returned.
template <class C> std::optional<std::string> convert_to_string(C &conv, const std::string &in) {
    std::vector<unsigned char> buf(OUT_BUF);
    std::string out;
    auto sink = [&](const unsigned char *p, size_t n) {
        out.append(reinterpret_cast<const char *>(p), n);
    };
    if (!conv.convert(in, buf.data(), sink)) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------
// Inputs.

struct input {
    std::string name;
    std::string bytes;
    // Empty after build_inputs; verify fills it from the module's output and then holds the peers
    // to it. Its size divided by 4 is the number of characters.
    std::string expected; // UCS-4LE, as every converter must produce it
};

// register_benchmarks hands out pointers to these elements, so the vector must not grow or be
// reordered after that. build_inputs also relies on the Hangul text being at index 1.
std::vector<input> g_inputs;
std::string g_small_chars;  // SMALL_CALL_CHARS two-byte characters
std::string g_small_expect; // their UCS-4LE
std::string g_oneshot;      // one copy of the mixed sample
std::string g_oneshot_expect;

// The whole value must be decimal digits as strtoull reads them: "64K" stops at the K and ends the
// program, as do "0" and a value with no digits.
size_t target_bytes() {
    const char *v = std::getenv("ICV_BENCH_INPUT_BYTES");
    if (v == nullptr || *v == '\0') return DEFAULT_INPUT_BYTES;
    char *end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (end == v || *end != '\0' || n == 0) die("ICV_BENCH_INPUT_BYTES must be a positive number");
    return static_cast<size_t>(n);
}

// A piece is usable for a peer comparison only when both peers accept it and
// agree on it: the point is to time the same work, not to referee mapping
// choices.  The module is deliberately not consulted here; it must then match
// the peers on everything that is left, which the verification checks.
class peer_filter {
  public:
    // In a build without ICU, acceptance by glibc alone is enough. With ICU the two outputs must
    // also be equal byte for byte. The converters are members, so filtering thousands of pieces
    // does not open a new pair for each.
    bool accepts(const std::string &piece) {
        auto g = convert_to_string(glibc_, piece);
        if (!g) return false;
#ifdef BENCH_HAVE_ICU
        auto u = convert_to_string(icu_, piece);
        if (!u || *u != *g) return false;
#endif
        return true;
    }

  private:
    glibc_conv glibc_;
#ifdef BENCH_HAVE_ICU
    icu_convertex_conv icu_;
#endif
};

// UTF-8 to CP949 through glibc; a string that CP949 cannot hold is dropped.
class utf8_to_cp949 {
  public:
    utf8_to_cp949() : cd_(iconv_open("CP949", "UTF-8")) {
        if (cd_ == BAD_ICONV) die("iconv_open(\"CP949\", \"UTF-8\") failed");
    }
    ~utf8_to_cp949() { iconv_close(cd_); }
    utf8_to_cp949(const utf8_to_cp949 &) = delete;
    utf8_to_cp949 &operator=(const utf8_to_cp949 &) = delete;

    // The descriptor is shared by successive calls, so each starts by resetting it; a string
    // refused earlier must not affect this one.
    std::optional<std::string> operator()(const std::string &s) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // A UTF-8 character takes at least one byte and a CP949 character at most two, so twice
        // the input size is enough: 10 bytes of input get 36 bytes of room. The unused tail is cut
        // off after the conversion.
        std::string out(s.size() * 2 + 16, '\0');
        char *inp = const_cast<char *>(s.data());
        size_t inleft = s.size();
        char *outp = out.data();
        size_t outleft = out.size();
        if (iconv(cd_, &inp, &inleft, &outp, &outleft) == FAILED || inleft != 0)
            return std::nullopt;
        out.resize(out.size() - outleft);
        return out;
    }

  private:
    iconv_t cd_;
};

// The strings of a GNU message catalog: original and translated.
struct catalog {
    // Both vectors grow together, so the same index gives a message and its translation.
    std::vector<std::string> originals, translations;
};

// Reads a catalog of either byte order and appends its messages to cat. Every offset and length
// comes from the file and is checked against its size before use. On false, strings read before
// the bad entry remain in cat.
bool parse_mo(const std::string &data, catalog &cat) {
    auto u32_at = [&](size_t off, bool swap, uint32_t &v) {
        // The offset is tested first so that the subtraction cannot wrap below zero. With 20 bytes
        // of data, offset 16 leaves 4 and passes, while offset 18 leaves 2 and fails.
        if (off > data.size() || data.size() - off < 4) return false;
        // memcpy is used because an offset taken from the file need not be aligned for a uint32_t.
        std::memcpy(&v, data.data() + off, 4);
        if (swap) v = __builtin_bswap32(v);
        return true;
    };
    uint32_t magic = 0;
    if (!u32_at(0, false, magic)) return false;
    bool swap;
    // The magic number was read without swapping, so seeing it as written here means the file has
    // the host's byte order. Seeing its bytes reversed means each later number must be swapped.
    if (magic == 0x950412deu)
        swap = false;
    else if (magic == 0xde120495u)
        swap = true;
    else
        return false;
    uint32_t count = 0, orig_tab = 0, trans_tab = 0;
    if (!u32_at(8, swap, count) || !u32_at(12, swap, orig_tab) || !u32_at(16, swap, trans_tab))
        return false;
    auto string_at = [&](uint32_t table, uint32_t i, std::string &s) {
        uint32_t len = 0, off = 0;
        // A table entry is 8 bytes, a length and then an offset, so entry 3 of a table at 28 lies
        // at 28 + 24 = 52. The arithmetic is done in size_t so that large values from the file do
        // not wrap at 32 bits.
        const size_t entry = static_cast<size_t>(table) + 8 * static_cast<size_t>(i);
        if (!u32_at(entry, swap, len) || !u32_at(entry + 4, swap, off)) return false;
        if (off > data.size() || data.size() - off < len) return false;
        // Copying by length and not up to a NUL keeps all the plural forms, which are split
        // further down.
        s.assign(data, off, len);
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        std::string orig, trans;
        if (!string_at(orig_tab, i, orig) || !string_at(trans_tab, i, trans)) return false;
        if (orig.empty()) continue; // the catalog's header entry
        // A context is "context EOT msgid"; plural forms are NUL-separated.
        if (auto eot = orig.find('\x04'); eot != std::string::npos) orig.erase(0, eot + 1);
        // NUL becomes a line break, which is_ascii_text accepts; a NUL left in place would make it
        // refuse the message.
        std::replace(orig.begin(), orig.end(), '\0', '\n');
        std::replace(trans.begin(), trans.end(), '\0', '\n');
        cat.originals.push_back(std::move(orig));
        cat.translations.push_back(std::move(trans));
    }
    return true;
}

// A directory that is missing or cannot be opened is not an error. It gives an empty catalog, and
// build_inputs then falls back on the sample text.
catalog read_catalogs() {
    const std::string dir = env_or("ICV_BENCH_MO_DIR", "/usr/share/locale/ko/LC_MESSAGES");
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 3 && n.ends_with(".mo")) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end()); // the same input on every run
    catalog cat;
    size_t used = 0;
    for (const auto &f : files)
        if (auto data = read_file(f); data && parse_mo(*data, cat)) ++used;
    std::fprintf(stderr, "catalogs: %zu of %zu files in %s\n", used, files.size(), dir.c_str());
    return cat;
}

// Characters of a CP949 string, and how many of them take two bytes.
struct char_count {
    size_t chars = 0, wide = 0;
};

// Takes a byte of 0x80 or more as the first of a pair and steps over both, so "A" followed by one
// pair gives chars 2 and wide 1. A high byte with nothing after it counts as one narrow character.
char_count count_chars(const std::string &s) {
    char_count c;
    for (size_t i = 0; i < s.size(); ++c.chars) {
        const bool two = static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size();
        c.wide += two;
        i += two ? 2 : 1;
    }
    return c;
}

// Printable ASCII, line breaks and tabs pass; other control characters and every byte from 0x7F up
// do not. The cast matters because char may be signed, which would make high bytes negative.
bool is_ascii_text(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        unsigned char b = static_cast<unsigned char>(ch);
        return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t';
    });
}

// Repeats the pieces, one per line, until the text reaches `target` bytes.
std::string repeat_to(const std::vector<std::string> &pieces, size_t target) {
    // The size is tested between pieces only, so a character is never cut in half and the result
    // may run past the target. Pieces of 3 and 5 bytes with a target of 11 give 4, 10 and then 14
    // bytes. The empty list returns early because the index is taken modulo its size.
    std::string out;
    if (pieces.empty()) return out;
    out.reserve(target + 4096);
    for (size_t i = 0; out.size() < target; i = (i + 1) % pieces.size()) {
        out += pieces[i];
        out += '\n';
    }
    return out;
}

// Lines come without their line break and empty ones are dropped, so "a\n\nb" gives "a" and "b".
// Text after the last line break is kept as a line.
std::vector<std::string> split_lines(const std::string &s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos) nl = s.size();
        if (nl > start) lines.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Korean written in mixed script: words of two to four hanja, most followed
// by a Hangul particle, in sentences and lines.  Hanja are drawn from the
// whole KS X 1001 block (lead bytes 0xCA-0xFD, trail 0xA1-0xFE) with a skew
// toward the start of the block, as real text favours some characters; the
// spread still reaches every part of the mapping table.
std::vector<std::string> make_hanja_lines(size_t lines) {
    static const char *const particles[] = {"\xC0\xBA", "\xB4\xC2", "\xC0\xCC", "\xB0\xA1",
                                            "\xC0\xBB", "\xB8\xA6", "\xC0\xC7", "\xBF\xA1",
                                            "\xBF\xCD", "\xB0\xFA", "\xB7\xCE", "\xB5\xB5"};
    // This makes 52 rows of 94 cells, 4888 characters in all.
    constexpr uint32_t HANJA_ROWS = 0xFD - 0xCA + 1, ROW_CELLS = 94;
    uint64_t x = 0x9E3779B97F4A7C15ull; // fixed seed: the same text on every run
    // A xorshift generator, whose state must not be zero or it would stay zero. Every choice below
    // draws from this one sequence, so adding, removing or moving a draw changes all the text that
    // follows it.
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<std::string> out;
    for (size_t l = 0; l < lines; ++l) {
        std::string line;
        const int sentences = 2 + static_cast<int>(next() % 3);
        for (int s = 0; s < sentences; ++s) {
            const int words = 4 + static_cast<int>(next() % 8);
            for (int w = 0; w < words; ++w) {
                const int len = 2 + static_cast<int>(next() % 3);
                for (int k = 0; k < len; ++k) {
                    const uint32_t total = HANJA_ROWS * ROW_CELLS;
                    // The smaller of two draws falls in the lower half about three times in four.
                    // The order in which the two calls run is unspecified but does not matter,
                    // since min is symmetric. Index 100 is row 1, cell 6, giving bytes CB A7; the
                    // last index, 4887, gives FD FE.
                    const uint32_t idx = static_cast<uint32_t>(
                        std::min(next() % total, next() % total)); // skewed toward 0
                    line += static_cast<char>(0xCA + idx / ROW_CELLS);
                    line += static_cast<char>(0xA1 + idx % ROW_CELLS);
                }
                if (next() % 10 < 7) line += particles[next() % std::size(particles)];
                line += w + 1 < words ? " " : ". ";
            }
        }
        // Removes the space after the final full stop. There are always at least two sentences, so
        // the line is not empty here.
        line.pop_back();
        out.push_back(std::move(line));
    }
    return out;
}

// Where two outputs first differ, in characters of the input.
[[noreturn]] void report_mismatch(const std::string &what, const std::string &in,
                                  const std::string &ours, const std::string &peer) {
    size_t unit = 0;
    // Only the common length is compared. If one output is the start of the other, unit ends at
    // that length and the shorter side is shown as "(end)".
    const size_t units = std::min(ours.size(), peer.size()) / 4;
    while (unit < units && std::memcmp(ours.data() + 4 * unit, peer.data() + 4 * unit, 4) == 0)
        ++unit;
    // Each input character gives one 4-byte unit, so walking the same number of characters finds
    // the input offset. For "A", a two-byte character and "B", a difference at unit 2 lies at
    // offset 3.
    size_t at = 0;
    for (size_t c = 0; c < unit && at < in.size(); ++c)
        at += static_cast<unsigned char>(in[at]) >= 0x80 ? 2 : 1;
    auto cp = [](const std::string &s, size_t u) -> std::string {
        if (4 * u + 4 > s.size()) return "(end)";
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(s[4 * u + i]);
        char b[16];
        std::snprintf(b, sizeof b, "U+%04X", v);
        return b;
    };
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "%s: outputs differ (%zu vs %zu bytes) at character %zu, input offset %zu "
                  "(bytes %02X %02X): module %s, peer %s",
                  what.c_str(), ours.size(), peer.size(), unit, at,
                  at < in.size() ? static_cast<unsigned char>(in[at]) : 0,
                  at + 1 < in.size() ? static_cast<unsigned char>(in[at + 1]) : 0,
                  cp(ours, unit).c_str(), cp(peer, unit).c_str());
    die(msg);
}

// Uses a new converter for each input, so no state is shared between checks. The module's output
// is the reference, which is why in.expected must be filled first.
template <class C> void check_peer(const char *peer, const input &in) {
    C conv;
    auto out = convert_to_string(conv, in.bytes);
    if (!out) die(in.name + ": " + peer + " rejected the input");
    if (*out != in.expected) report_mismatch(in.name + " / " + peer, in.bytes, in.expected, *out);
}

// One converter handles all 4096 characters in separate calls, and the joined output must equal
// what the module made of the same bytes in a single conversion. For ours_conv this checks the
// module's short calls against its own long one.
template <class C> void check_small(const char *peer) {
    C conv;
    std::string out;
    unsigned char buf[64];
    for (size_t i = 0; i < SMALL_CALL_CHARS; ++i) {
        size_t n = 0;
        if (!conv.one(g_small_chars.data() + 2 * i, 2, buf, sizeof buf, &n))
            die(std::string("small calls: ") + peer + " failed");
        out.append(reinterpret_cast<const char *>(buf), n);
    }
    if (out != g_small_expect)
        report_mismatch(std::string("small calls / ") + peer, g_small_chars, g_small_expect, out);
}

// Classifies the converted text and not the CP949 bytes, so in.expected must be set. The shares
// show whether an input is really made of what its name suggests, which matters when a fallback
// text was used.
void describe(const input &in) {
    size_t ascii = 0, hangul = 0, hanja = 0, other = 0;
    for (size_t i = 0; i + 4 <= in.expected.size(); i += 4) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(in.expected[i + k]);
        if (v < 0x80)
            ++ascii;
        else if (v >= 0xAC00 && v <= 0xD7A3)
            ++hangul;
        else if ((v >= 0x4E00 && v <= 0x9FFF) || (v >= 0xF900 && v <= 0xFAFF))
            ++hanja;
        else
            ++other;
    }
    // The lower bound of 1 avoids a division by zero for an empty input.
    const double n = static_cast<double>(std::max<size_t>(1, in.expected.size() / 4));
    std::fprintf(stderr,
                 "input %-7s %8zu bytes %8zu chars: ASCII %5.1f%%  Hangul %5.1f%%  hanja %5.1f%%  "
                 "other %5.1f%%\n",
                 in.name.c_str(), in.bytes.size(), in.expected.size() / 4, 100.0 * ascii / n,
                 100.0 * hangul / n, 100.0 * hanja / n, 100.0 * other / n);
}

// Gathers the texts in order of dependence: the sample first, since it is the fallback for the
// catalogs, then the catalog messages, then the generated hanja. The expected outputs are left for
// verify.
void build_inputs() {
    const size_t target = target_bytes();
    peer_filter peers;
    utf8_to_cp949 to_cp949;
    const catalog cat = read_catalogs();

    auto sample = read_file(env_or("ICV_BENCH_SAMPLE", BENCH_SAMPLE_PATH));
    if (!sample) die("cannot read the sample text");
    std::vector<std::string> sample_lines;
    for (auto &line : split_lines(*sample)) {
        if (peers.accepts(line))
            sample_lines.push_back(std::move(line));
        else
            std::fprintf(stderr, "sample: line left out (a peer rejects it or disagrees)\n");
    }
    if (sample_lines.empty()) die("no line of the sample suits a peer comparison");

    std::vector<std::string> ascii, hangul;
    size_t ascii_bytes = 0, hangul_bytes = 0, dropped = 0;
    for (const auto &s : cat.originals) {
        // Collecting stops once there is enough for one pass up to the target, since repeat_to
        // would not get further. The added 1 in the running sums is the line break that repeat_to
        // puts after each piece.
        if (ascii_bytes >= target) break;
        if (!is_ascii_text(s)) continue;
        ascii.push_back(s);
        ascii_bytes += s.size() + 1;
    }
    for (const auto &s : cat.translations) {
        if (hangul_bytes >= target) break;
        auto cp = to_cp949(s);
        if (!cp) continue;
        const char_count c = count_chars(*cp);
        // At least half of the characters must take two bytes: of 10 characters, 4 wide ones give
        // 8 < 10 and the message is skipped, while 5 are enough.
        if (c.wide * 2 < c.chars) continue; // keep the text Hangul-heavy
        if (!peers.accepts(*cp)) {
            ++dropped;
            continue;
        }
        // The size has to be read before the next statement moves the string away.
        hangul_bytes += cp->size() + 1;
        hangul.push_back(std::move(*cp));
    }
    if (dropped > 0) std::fprintf(stderr, "catalogs: %zu messages left out by peers\n", dropped);
    if (ascii.empty()) {
        std::fprintf(stderr, "catalogs: no ASCII text, using the sample's ASCII lines\n");
        for (const auto &l : sample_lines)
            if (is_ascii_text(l)) ascii.push_back(l);
        // A last resort, so that repeat_to does not get an empty list and return an empty input.
        if (ascii.empty()) ascii.push_back("The quick brown fox jumps over the lazy dog.");
    }
    if (hangul.empty()) {
        std::fprintf(stderr, "catalogs: no Korean text, using the sample\n");
        // Copied, not moved, because the mixed input and the one-shot string still need these
        // lines.
        hangul = sample_lines;
    }
    std::vector<std::string> hanja;
    for (auto &l : make_hanja_lines(256))
        if (peers.accepts(l)) hanja.push_back(std::move(l));
    if (hanja.empty()) die("peers reject every generated hanja line");

    // The order is relied on below, where index 1 is read as the Hangul text.
    g_inputs.push_back({"ascii", repeat_to(ascii, target), {}});
    g_inputs.push_back({"hangul", repeat_to(hangul, target), {}});
    g_inputs.push_back({"mixed", repeat_to(sample_lines, target), {}});
    g_inputs.push_back({"hanja", repeat_to(hanja, target), {}});

    for (const auto &l : sample_lines)
        g_oneshot += l + '\n';

    const std::string &h = g_inputs[1].bytes;
    // Starting at a character boundary and stepping over whole pairs keeps the walk aligned.
    // Advancing by one after a pair would take its trail byte for a lead when that byte is also
    // 0x80 or more.
    for (size_t i = 0; i + 1 < h.size() && g_small_chars.size() < 2 * SMALL_CALL_CHARS;) {
        if (static_cast<unsigned char>(h[i]) >= 0x80) {
            g_small_chars.append(h, i, 2);
            i += 2;
        } else {
            ++i;
        }
    }
    // check_small and bm_small_call index the full 8192 bytes without a bounds check, so a shorter
    // string must not get past this point.
    if (g_small_chars.size() < 2 * SMALL_CALL_CHARS) die("too few two-byte characters");
}

// Must run after load_module and build_inputs, and before the benchmarks, which compare their
// output sizes with the values stored here. For each input the module's output is stored first,
// because both check_peer and describe read it.
void verify() {
    ours_conv ours;
    for (auto &in : g_inputs) {
        auto out = convert_to_string(ours, in.bytes);
        if (!out) die(in.name + ": the module rejected the input");
        in.expected = std::move(*out);
        check_peer<glibc_conv>("glibc", in);
#ifdef BENCH_HAVE_ICU
        check_peer<icu_convertex_conv>("ICU convertEx", in);
        check_peer<icu_touchars_conv>("ICU toUnicode", in);
#endif
        describe(in);
    }
    auto small = convert_to_string(ours, g_small_chars);
    auto one = convert_to_string(ours, g_oneshot);
    if (!small || !one) die("the module rejected the small-call input");
    g_small_expect = std::move(*small);
    g_oneshot_expect = std::move(*one);
    check_small<ours_conv>("module");
    check_small<glibc_conv>("glibc");
#ifdef BENCH_HAVE_ICU
    check_small<icu_convertex_conv>("ICU convertEx");
    check_small<icu_touchars_conv>("ICU toUnicode");
    check_small<icu_nextuchar_conv>("ICU getNextUChar");
    {
        UConverter *c = open_icu(ICU_SOURCE_NAME);
        UErrorCode err = U_ZERO_ERROR;
        // Prints the name ICU resolves the alias to, so that the log shows which converter was
        // measured.
        std::fprintf(stderr, "ICU %s opens as %s\n", ICU_SOURCE_NAME, ucnv_getName(c, &err));
        ucnv_close(c);
    }
#endif
    std::fprintf(stderr, "small calls: %zu characters; one-shot string: %zu bytes\n",
                 SMALL_CALL_CHARS, g_oneshot.size());
    std::fprintf(stderr, "outputs identical for every converter and input\n");
}

// ---------------------------------------------------------------------------
// Benchmarks.

template <class C> void bm_convert(benchmark::State &state, const input *in) {
    C conv;
    std::vector<unsigned char> buf(OUT_BUF);
    const size_t expect = in->expected.size();
    for (auto _ : state) {
        size_t produced = 0;
        bool ok = conv.convert(in->bytes, buf.data(),
                               [&produced](const unsigned char *, size_t n) { produced += n; });
        if (!ok || produced != expect) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(produced);
    }
    // The rate counts CP949 input bytes, not the larger UCS-4 output, so it is the same measure
    // for each converter.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// One two-byte character per call, cycling through SMALL_CALL_CHARS of them:
// the time per iteration is the cost of one call.
template <class C> void bm_small_call(benchmark::State &state) {
    C conv;
    unsigned char out[64];
    size_t i = 0;
    for (auto _ : state) {
        size_t n = 0;
        if (!conv.one(g_small_chars.data() + 2 * i, 2, out, sizeof out, &n) || n != 4) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        // With 4096 a power of two the mask replaces a division: 4095 + 1 = 4096, and 4096 & 4095
        // = 0.
        i = (i + 1) & (SMALL_CALL_CHARS - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2));
}

// The release is inside the timed loop too, so an iteration costs one open and one close and
// handles do not pile up.
void bm_open_close_ours(benchmark::State &state) {
    for (auto _ : state) {
        iconv_state *cd = g_mod.open();
        if (cd == BAD_STATE) {
            state.SkipWithError("_icv_open failed");
            break;
        }
        g_mod.close(cd);
    }
}

void bm_open_close_glibc(benchmark::State &state) {
    for (auto _ : state) {
        iconv_t cd = iconv_open("UCS-4LE", "CP949");
        if (cd == BAD_ICONV) {
            state.SkipWithError("iconv_open failed");
            break;
        }
        iconv_close(cd);
    }
}

// One whole short string per call, set-up and release included: the
// module's _icv_iconvstr, and the same job done with open, convert and close
// by each converter (ICU's own one-call form is ucnv_convert).
template <class Fn> void bm_oneshot(benchmark::State &state, Fn fn) {
    std::vector<unsigned char> out(g_oneshot.size() * 4 + 64);
    for (auto _ : state) {
        size_t produced = 0;
        if (!fn(out.data(), out.size(), &produced) || produced != g_oneshot_expect.size()) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_oneshot.size()));
}

bool oneshot_iconvstr(unsigned char *out, size_t cap, size_t *produced) {
    // Both lengths go in as sizes and come back as what is left, so the output size is the
    // difference from cap, and inlen must reach 0.
    size_t inlen = g_oneshot.size(), outlen = cap;
    size_t r = g_mod.iconvstr(g_oneshot.data(), &inlen, reinterpret_cast<char *>(out), &outlen, 0);
    *produced = cap - outlen;
    return r != FAILED && inlen == 0;
}

template <class Handle, class Fn>
bool oneshot_iconv_style(Fn fn, Handle h, unsigned char *out, size_t cap, size_t *produced) {
    bool ok = iconv_style_one(fn, h, g_oneshot.data(), g_oneshot.size(), out, cap, produced);
    // The flush writes directly behind the converted text, in the room that is left, and the final
    // count covers both calls.
    char *outp = reinterpret_cast<char *>(out + *produced);
    size_t outleft = cap - *produced;
    // The call stands on the left of && so that the handle is flushed even when the conversion has
    // failed.
    ok = fn(h, nullptr, nullptr, &outp, &outleft) != FAILED && ok;
    *produced = cap - outleft;
    return ok;
}

bool oneshot_ours(unsigned char *out, size_t cap, size_t *produced) {
    iconv_state *cd = g_mod.open();
    if (cd == BAD_STATE) return false;
    // The result is kept in a variable so that the handle is closed on failure as well as on
    // success.
    bool ok = oneshot_iconv_style(g_mod.iconv, cd, out, cap, produced);
    g_mod.close(cd);
    return ok;
}

bool oneshot_glibc(unsigned char *out, size_t cap, size_t *produced) {
    iconv_t cd = iconv_open("UCS-4LE", "CP949");
    if (cd == BAD_ICONV) return false;
    bool ok = oneshot_iconv_style(iconv, cd, out, cap, produced);
    iconv_close(cd);
    return ok;
}

#ifdef BENCH_HAVE_ICU
// with_target chooses between the cost of the source converter alone, which is what the toUnicode
// route needs, and that of the pair used by convertEx. Both opens share one error code: if the
// first fails, the second does nothing, and a single test covers them.
void bm_open_close_icu(benchmark::State &state, bool with_target) {
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *src = ucnv_open(ICU_SOURCE_NAME, &err);
        UConverter *dst = with_target ? ucnv_open("UTF-32LE", &err) : nullptr;
        if (U_FAILURE(err)) {
            state.SkipWithError("ucnv_open failed");
            break;
        }
        ucnv_close(src);
        if (dst != nullptr) ucnv_close(dst);
    }
}

bool oneshot_icu(unsigned char *out, size_t cap, size_t *produced) {
    UErrorCode err = U_ZERO_ERROR;
    // ucnv_convert opens and closes both converters itself and returns the output length in bytes.
    int32_t n = ucnv_convert("UTF-32LE", ICU_SOURCE_NAME, reinterpret_cast<char *>(out),
                             static_cast<int32_t>(cap), g_oneshot.data(),
                             static_cast<int32_t>(g_oneshot.size()), &err);
    *produced = static_cast<size_t>(std::max(n, 0));
    return U_SUCCESS(err);
}
#endif

// The one-shot forms must give the same bytes as the streaming ones.
void verify_oneshot() {
    using fn = bool (*)(unsigned char *, size_t, size_t *);
    // These are the same functions that bm_oneshot times, so what is verified here is what is
    // measured later. A new one-shot form needs a row here as well as a registration.
    const std::pair<const char *, fn> forms[] = {
        {"module _icv_iconvstr", oneshot_iconvstr},
        {"module open/iconv/close", oneshot_ours},
        {"glibc", oneshot_glibc},
#ifdef BENCH_HAVE_ICU
        {"ICU ucnv_convert", oneshot_icu},
#endif
    };
    std::vector<unsigned char> out(g_oneshot.size() * 4 + 64);
    for (const auto &[name, f] : forms) {
        size_t produced = 0;
        if (!f(out.data(), out.size(), &produced))
            die(std::string("one-shot: ") + name + " failed");
        const std::string got(reinterpret_cast<const char *>(out.data()), produced);
        if (got != g_oneshot_expect)
            report_mismatch(std::string("one-shot / ") + name, g_oneshot, g_oneshot_expect, got);
    }
}

void register_benchmarks() {
    // The loop variable must be a reference: its address is passed to the benchmarks, which run
    // after this function has returned, and a copy would be gone by then.
    for (const auto &in : g_inputs) {
        const input *p = &in;
        const std::string base = "convert/" + in.name + "/";
        benchmark::RegisterBenchmark((base + "ours").c_str(), bm_convert<ours_conv>, p);
        benchmark::RegisterBenchmark((base + "glibc").c_str(), bm_convert<glibc_conv>, p);
#ifdef BENCH_HAVE_ICU
        benchmark::RegisterBenchmark((base + "icu_convertEx").c_str(),
                                     bm_convert<icu_convertex_conv>, p);
        benchmark::RegisterBenchmark((base + "icu_toUnicode").c_str(),
                                     bm_convert<icu_touchars_conv>, p);
#endif
    }
    benchmark::RegisterBenchmark("small_call/ours", bm_small_call<ours_conv>);
    benchmark::RegisterBenchmark("small_call/glibc", bm_small_call<glibc_conv>);
#ifdef BENCH_HAVE_ICU
    benchmark::RegisterBenchmark("small_call/icu_convertEx", bm_small_call<icu_convertex_conv>);
    benchmark::RegisterBenchmark("small_call/icu_toUnicode", bm_small_call<icu_touchars_conv>);
    benchmark::RegisterBenchmark("small_call/icu_getNextUChar", bm_small_call<icu_nextuchar_conv>);
#endif
    benchmark::RegisterBenchmark("open_close/ours", bm_open_close_ours);
    benchmark::RegisterBenchmark("open_close/glibc", bm_open_close_glibc);
#ifdef BENCH_HAVE_ICU
    // The last argument becomes with_target: first the source converter alone, then both.
    benchmark::RegisterBenchmark("open_close/icu_source", bm_open_close_icu, false);
    benchmark::RegisterBenchmark("open_close/icu_source_and_target", bm_open_close_icu, true);
#endif
    benchmark::RegisterBenchmark("oneshot/ours_iconvstr", bm_oneshot<decltype(&oneshot_iconvstr)>,
                                 &oneshot_iconvstr);
    benchmark::RegisterBenchmark("oneshot/ours", bm_oneshot<decltype(&oneshot_ours)>,
                                 &oneshot_ours);
    benchmark::RegisterBenchmark("oneshot/glibc", bm_oneshot<decltype(&oneshot_glibc)>,
                                 &oneshot_glibc);
#ifdef BENCH_HAVE_ICU
    benchmark::RegisterBenchmark("oneshot/icu_ucnv_convert", bm_oneshot<decltype(&oneshot_icu)>,
                                 &oneshot_icu);
#endif
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the options it knows, so whatever is left is a mistake and
    // ends the run before the slow preparation starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The order of these steps matters: verify needs the module and the inputs, verify_oneshot
    // needs the reference output that verify stores, and registration takes addresses in g_inputs
    // once it is final. A failed check exits inside one of them, so timing starts only after all
    // the outputs have agreed.
    load_module();
    build_inputs();
    verify();
    verify_oneshot();
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
