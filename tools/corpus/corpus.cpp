/*
 * Gathers text in two ways, by reading message catalogs or by generating Hangul. read_catalogs
 * lists and sorts a directory's files, loads each with file_contents and hands the bytes to
 * parse_mo. There mo_image checks offsets against the image before reading, and add_message tidies
 * each pair before it joins the results. hangul_only and generated_hangul stand apart from that
 * path: one filters UTF-8 already in hand, the other encodes its draws through append_utf8.
 */
#include "corpus.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "file_contents.h"

namespace corpus {
namespace {

constexpr uint32_t MO_MAGIC = 0x950412de;
constexpr char32_t HANGUL_FIRST = 0xAC00, HANGUL_LAST = 0xD7A3;

// A catalog image: 32-bit words in the byte order its magic number shows.
class mo_image {
  public:
    explicit mo_image(std::string_view data) : data_(data) {}

    // Must succeed before word() or string() is used, since it settles swap_.
    bool open() {
        uint32_t magic = 0;
        if (!raw(0, magic)) return false;
        swap_ = magic == __builtin_bswap32(MO_MAGIC);
        return magic == MO_MAGIC || swap_;
    }
    bool word(size_t off, uint32_t &v) const {
        if (!raw(off, v)) return false;
        if (swap_) v = __builtin_bswap32(v);
        return true;
    }
    // String `i` of the table of (length, offset) pairs at `table`.
    bool string(uint32_t table, uint32_t i, std::string &s) const {
        uint32_t len = 0, off = 0;
        // Widened first: in 32 bits, 8 * i would wrap to 0 at i = 0x20000000 and pass for the
        // first entry.
        const size_t entry = size_t{table} + 8 * size_t{i};
        if (!word(entry, len) || !word(entry + 4, off)) return false;
        // Testing off first keeps the subtraction from wrapping, and no off + len is formed that
        // could overflow 32 bits.
        if (off > data_.size() || data_.size() - off < len) return false;
        s.assign(data_.substr(off, len));
        return true;
    }

  private:
    bool raw(size_t off, uint32_t &v) const {
        if (off > data_.size() || data_.size() - off < 4) return false;
        std::memcpy(&v, data_.data() + off, 4);
        return true;
    }
    std::string_view data_;
    bool swap_ = false;
};

void add_message(catalog &cat, std::string orig, std::string trans) {
    // A context is "context EOT msgid"; plural forms are NUL-separated.
    if (auto eot = orig.find('\x04'); eot != std::string::npos) orig.erase(0, eot + 1);
    std::replace(orig.begin(), orig.end(), '\0', '\n');
    std::replace(trans.begin(), trans.end(), '\0', '\n');
    cat.originals.push_back(std::move(orig));
    cat.translations.push_back(std::move(trans));
}

void append_utf8(std::string &out, char32_t c) {
    // Hangul syllables all take three bytes.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

} // namespace

bool parse_mo(std::string_view data, catalog &cat) {
    mo_image mo(data);
    uint32_t count = 0, orig_tab = 0, trans_tab = 0;
    if (!mo.open() || !mo.word(8, count) || !mo.word(12, orig_tab) || !mo.word(16, trans_tab))
        return false;
    // Collected apart so that a bad entry late in the table leaves cat as it was.
    catalog found;
    for (uint32_t i = 0; i < count; ++i) {
        std::string orig, trans;
        if (!mo.string(orig_tab, i, orig) || !mo.string(trans_tab, i, trans)) return false;
        // Tested after both strings are read, so a header entry pointing outside the image still
        // rejects the catalog.
        if (orig.empty()) continue; // the header entry
        add_message(found, std::move(orig), std::move(trans));
    }
    for (size_t i = 0; i < found.originals.size(); ++i) {
        cat.originals.push_back(std::move(found.originals[i]));
        cat.translations.push_back(std::move(found.translations[i]));
    }
    return true;
}

catalog read_catalogs(const std::string &dir, size_t *files_used) {
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 3 && n.ends_with(".mo")) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    catalog cat;
    size_t used = 0;
    for (const auto &f : files)
        if (auto data = file_contents(f); data && parse_mo(*data, cat)) ++used;
    if (files_used != nullptr) *files_used = used;
    return cat;
}

std::string hangul_only(std::string_view s) {
    std::string out;
    // A rejected position advances one byte, an accepted one three (i += 2 and the loop's ++i), so
    // the scan finds its place again after stray bytes. With i + 2 on the left, texts under 3
    // bytes need no check of their own.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if ((b0 & 0xF0) != 0xE0) continue;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
        // EA B0 80 gives 0xA000 | 0xC00 | 0 = U+AC00, the first syllable.
        const char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (c < HANGUL_FIRST || c > HANGUL_LAST) continue;
        out.append(s.substr(i, 3));
        i += 2;
    }
    return out;
}

std::string generated_hangul(size_t count) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    constexpr uint64_t syllables = HANGUL_LAST - HANGUL_FIRST + 1;
    std::string out;
    out.reserve(3 * count);
    // The smaller of two draws favours low offsets: 9000 and 120 give 120. min is symmetric, so
    // the unspecified order of the two calls cannot change the text.
    for (size_t i = 0; i < count; ++i)
        append_utf8(out, HANGUL_FIRST + static_cast<char32_t>(
                                            std::min(next() % syllables, next() % syllables)));
    return out;
}

} // namespace corpus
