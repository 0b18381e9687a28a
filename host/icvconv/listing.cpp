// What icvconv can convert, as the user asks for it: `-l` lists each
// encoding once with its aliases and then the pairs, and a name that no
// module or alias knows gets the nearest known names.
#include "icvconv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace icvconv {

namespace {

using AliasList = std::vector<std::pair<std::string, std::string>>;

struct Known {
    AliasList aliases;
    std::set<std::string> encodings;
    std::set<std::pair<std::string, std::string>> pairs;
};

extern "C" int collect_alias(const char *alias, const char *name, void *arg) {
    static_cast<AliasList *>(arg)->emplace_back(alias, name);
    return 0;
}

extern "C" int collect_module(const char *from, const char *to, const char * /*path*/, void *arg) {
    auto *k = static_cast<Known *>(arg);
    k->encodings.insert(from);
    k->encodings.insert(to);
    k->pairs.emplace(from, to);
    return 0;
}

// The modules and aliases in effect; false (the library's error kept) when
// they cannot be listed.
bool known(const Options &o, Known &k) {
    return icv_list_aliases(o.module_dir, collect_alias, &k.aliases) == 0 &&
           icv_list(o.module_dir, collect_module, &k) == 0;
}

// "NAME (ALIAS, ALIAS)", or the name alone when it has none.
std::string with_aliases(const std::string &name, const AliasList &aliases) {
    std::string out = name, sep = " (";
    for (const auto &[alias, target] : aliases) {
        if (target != name) continue;
        out += sep + alias;
        sep = ", ";
    }
    return sep == ", " ? out + ")" : out;
}

// A name as the library matches names: letters in one case, '-' and '_'
// left out.
std::string key_of(const std::string &name) {
    std::string k;
    for (char c : name)
        if (c != '-' && c != '_') k += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return k;
}

size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t next =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// The known names nearest to `typed` (by their aliases too), empty when it
// is known or nothing is near.
std::vector<std::string> nearest(const std::string &typed, const Known &k) {
    std::map<std::string, std::string> by_key; // every name and alias -> its encoding
    for (const std::string &e : k.encodings)
        by_key.emplace(key_of(e), e);
    for (const auto &[alias, name] : k.aliases)
        by_key.emplace(key_of(alias), name);
    const std::string want = key_of(typed);
    if (by_key.count(want) != 0) return {};
    // A name typed short ("utf16") means those it begins; else the names
    // fewest edits away.
    const size_t limit = std::max<size_t>(2, want.size() / 3);
    std::map<size_t, std::set<std::string>> found;
    for (const auto &[key, name] : by_key)
        if (want.size() >= 3 && key.starts_with(want)) found[0].insert(name);
    for (const auto &[key, name] : by_key)
        if (size_t d = edit_distance(want, key); found.empty() || d < found.begin()->first)
            if (d <= limit) found[d].insert(name);
    if (found.empty()) return {};
    return {found.begin()->second.begin(), found.begin()->second.end()};
}

} // namespace

int list_modules(const Options &o) {
    Known k;
    if (!known(o, k)) {
        message("%s", icv_last_error());
        return exit_failure;
    }
    if (!k.pairs.empty()) {
        std::printf("Encodings (aliases in parentheses):\n");
        for (const std::string &e : k.encodings)
            std::printf("%s\n", with_aliases(e, k.aliases).c_str());
        std::printf("\nPairs:\n");
        for (const auto &[from, to] : k.pairs)
            std::printf("%s -> %s\n", from.c_str(), to.c_str());
    }
    // Any module can be asked which transliteration library it loads.
    if (!k.pairs.empty() && !o.silent &&
        !print_translit_library(o, k.pairs.begin()->first.c_str(), k.pairs.begin()->second.c_str()))
        return exit_failure;
    if (std::fflush(stdout) != 0) {
        message("write error: %s", std::strerror(errno));
        return exit_failure;
    }
    if (!k.pairs.empty()) return exit_ok;
    if (!o.silent) {
        if (o.module_dir)
            message("no modules in %s", o.module_dir);
        else
            message("no modules found (ICV_MODULE_PATH, then %s)", icv_default_module_dir());
    }
    return exit_failure;
}

std::string did_you_mean(const Options &o) {
    Known k;
    const int saved = errno;
    std::string out;
    if (known(o, k)) {
        for (const char *typed : {o.from, o.to}) {
            const std::vector<std::string> near = nearest(typed, k);
            if (near.empty()) continue;
            std::string names;
            for (const std::string &n : near)
                names += (names.empty() ? "" : ", ") + n;
            out += std::string(out.empty() ? "" : "; ") + "did you mean " + names + " for '" +
                   typed + "'?";
        }
    }
    errno = saved;
    return out;
}

} // namespace icvconv
