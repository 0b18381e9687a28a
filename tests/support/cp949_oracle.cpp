/*
 * Models how the code page and its editions read bytes, for the tests to hold the modules against.
 * The function next cuts one character off the input: lead_byte and trail_fits judge the bytes,
 * then pair_value finds the code point, by arithmetic for the user-defined rows and from the
 * charmap for the rest. The charmap is unpacked with gzip at first use and shared from then on
 * through published; check its error text first, since an unusable map may be empty or partly
 * filled.
 */
#include "cp949_oracle.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace cp949_oracle {

namespace {

const char *const kCharmapPath = "/usr/share/i18n/charmaps/CP949.gz";

// KS X 1001 rows by lead byte.
constexpr byte_range kSymbolRows{0xA1, 0xAC};
constexpr byte_range kHangulRows{0xB0, 0xC8};
// Lead bytes C9 and FE, which these ranges pass over, are the user-defined rows.
constexpr byte_range kHanjaRows{0xCA, 0xFD};

bool is_letter(unsigned b) {
    return kUpperCase.holds(b) || kLowerCase.holds(b);
}

// Reads one "<Uxxxx> /xHH[/xHH] ..." line into `map`; false with `error`
// set when the line cannot be a code of this code page.
bool read_line(const char *line, charmap &map) {
    unsigned cp = 0, b1 = 0, b2 = 0;
    int end = 0;
    // The %n is not counted in the result, so 2 means both values were read. It leaves end where
    // the second scan starts: <UAC00> /xb0/xa1 gives b1 = B0, then b2 = A1, and pairs[B0A1] =
    // AC00.
    if (std::sscanf(line, "<U%x> /x%2x%n", &cp, &b1, &end) != 2) {
        map.error = std::string("unreadable line: ") + line;
        return false;
    }
    int end2 = 0;
    const bool pair = std::sscanf(line + end, "/x%2x%n", &b2, &end2) == 1;
    if (pair && line[end + end2] == '/') {
        map.error = std::string("code longer than two bytes: ") + line;
        return false;
    }
    auto &into = pair ? map.pairs : map.single;
    // emplace reports false for a code already present, so a repeat becomes an error.
    if (!into.emplace(pair ? b1 << 8 | b2 : b1, cp).second) {
        map.error = std::string("code listed twice: ") + line;
        return false;
    }
    return true;
}

charmap load(const char *path) {
    charmap map;
    if (access(path, R_OK) != 0) {
        map.error = std::string(path) + " is not installed";
        return map;
    }
    FILE *p = popen((std::string("gzip -dc '") + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        map.error = "cannot run gzip";
        return map;
    }
    char line[512];
    bool in_map = false, ended = false;
    while (std::fgets(line, sizeof line, p) != nullptr && map.error.empty()) {
        if (std::strncmp(line, "END CHARMAP", 11) == 0) ended = in_map;
        if (ended) break;
        if (std::strncmp(line, "CHARMAP", 7) == 0) in_map = true;
        if (in_map && line[0] == '<') read_line(line, map);
    }
    const int status = pclose(p);
    if (map.error.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        map.error = std::string("gzip -dc failed on ") + path;
    // A text that stops before END CHARMAP is refused, so a truncated table is not taken for a
    // whole one.
    if (map.error.empty() && !ended) map.error = std::string("no CHARMAP section in ") + path;
    return map;
}

} // namespace

bool lead_byte(unsigned b, edition e) {
    return e == edition::euc_kr ? kKsTrails.holds(b) : b >= 0x81 && b <= 0xFE;
}

// Expects a lead that lead_byte accepts, and judges form alone: a pair can fit and still have no
// character. C7 41 does not fit, since leads above C6 take A1-FE, while C6 41 does.
bool trail_fits(unsigned lead, unsigned trail, edition e) {
    if (e == edition::euc_kr || lead > kExtensionLeads.last) return kKsTrails.holds(trail);
    return is_letter(trail) || kHighTrails.holds(trail);
}

// The extension rows are tested first because their leads overlap the KS X 1001 rows. B0 41 is
// extension Hangul; B0 A1 falls through to KS X 1001 Hangul; 81 A1 is extension Hangul because 81
// takes all high trails; AD A1 ends in no area.
area area_of(unsigned lead, unsigned trail) {
    if (kExtensionLeads.holds(lead)) {
        const bool below_ks = kFullExtensionLeads.holds(lead) || !kKsTrails.holds(trail);
        if (is_letter(trail) || (kHighTrails.holds(trail) && below_ks))
            return area::extension_hangul;
    }
    if (!kKsTrails.holds(trail)) return area::none;
    if (kSymbolRows.holds(lead)) return area::symbols;
    if (kHangulRows.holds(lead)) return area::ks_hangul;
    if (kHanjaRows.holds(lead)) return area::hanja;
    for (unsigned user : kUserLeads)
        if (lead == user) return area::user_defined;
    return area::none;
}

const char *name_of(area a) {
    switch (a) {
    case area::extension_hangul: return "extension Hangul";
    case area::symbols: return "KS X 1001 symbols";
    case area::ks_hangul: return "KS X 1001 Hangul";
    case area::user_defined: return "user-defined";
    case area::hanja: return "KS X 1001 hanja";
    case area::none: break;
    }
    return "no area";
}

edition edition_of(const std::string &codeset) {
    if (codeset == "WINDOWS-949") return edition::windows_949;
    return codeset == "EUC-KR" ? edition::euc_kr : edition::ms_cp949;
}

std::optional<uint32_t> user_value(unsigned lead, unsigned trail, edition e) {
    if (e == edition::euc_kr || !kKsTrails.holds(trail)) return std::nullopt;
    // A row has 94 codes: FE A1 is row 1, trail offset 0, so F700 + 94 = F75E in MS-CP949 and E05E
    // in WINDOWS-949.
    for (size_t row = 0; row < std::size(kUserLeads); ++row)
        if (lead == kUserLeads[row])
            return user_first_value(e) + static_cast<uint32_t>(row * kKsTrails.size()) +
                   (trail - kKsTrails.first);
    return std::nullopt;
}

std::optional<uint32_t> user_code(uint32_t value, edition e) {
    if (e == edition::euc_kr) return std::nullopt;
    const uint32_t first = user_first_value(e);
    // The first test keeps the unsigned subtraction from wrapping. F75E in MS-CP949 has offset 94,
    // which gives row 1 and trail A1, so FEA1.
    if (value < first || value - first >= kUserCodes) return std::nullopt;
    const uint32_t offset = value - first;
    return kUserLeads[offset / kKsTrails.size()] << 8 |
           (kKsTrails.first + offset % kKsTrails.size());
}

bool left_out(uint32_t code, edition e) {
    return e == edition::ms_cp949 && (code == 0xA2E6 || code == 0xA2E7);
}

std::optional<uint32_t> added_code(uint32_t value, edition e) {
    if (e == edition::ms_cp949) return std::nullopt;
    // By value, found once: the property tests ask for every character.
    static const std::map<uint32_t, uint32_t> added = [] {
        std::map<uint32_t, uint32_t> m;
        // Asks for MS-CP949's omissions whatever e is, as these are the codes the other editions
        // add.
        for (const auto &[code, cp] : published().pairs)
            if (left_out(code, edition::ms_cp949)) m[cp] = code;
        return m;
    }();
    const auto it = added.find(value);
    if (it == added.end()) return std::nullopt;
    return it->second;
}

const charmap &published() {
    // A failed load is kept as well, so later calls see the same error without another try.
    static const charmap map = load(kCharmapPath);
    return map;
}

std::string charmap_missing() {
    const charmap &map = published();
    return map.error.empty() ? std::string() : "the CP949 charmap is unusable: " + map.error;
}

std::optional<uint32_t> pair_value(unsigned lead, unsigned trail, edition e) {
    // area_of knows no editions, so EUC-KR's narrower byte ranges have to be applied before it.
    if (e == edition::euc_kr && !(lead_byte(lead, e) && trail_fits(lead, trail, e)))
        return std::nullopt;
    if (area_of(lead, trail) == area::user_defined) return user_value(lead, trail, e);
    const uint32_t code = lead << 8 | trail;
    if (left_out(code, e)) return std::nullopt;
    const auto &pairs = published().pairs;
    const auto it = pairs.find(code);
    if (it == pairs.end()) return std::nullopt;
    return it->second;
}

next_char next(const unsigned char *p, size_t n, edition e) {
    const unsigned lead = p[0];
    if (kAscii.holds(lead)) return {next_char::character, 1, lead};
    // 0x80 and 0xFF lead nothing: no code of the code page starts with them
    // (nor with 81-A0 in EUC-KR, where they are the extension Hangul's).
    if (!lead_byte(lead, e)) return {next_char::ill_formed, 1, 0};
    if (n < 2) return {next_char::cut_short, 0, 0};
    const unsigned trail = p[1];
    const bool fits = trail_fits(lead, trail, e);
    // C9 A1 in EUC-KR fits but has no value, so it is unmapped with length 2; C7 41 in MS-CP949
    // does not fit, and its ASCII trail leaves length 1.
    if (const auto v = fits ? pair_value(lead, trail, e) : std::nullopt)
        return {next_char::character, 2, *v};
    // An ASCII byte after a lead byte that makes no character with it is
    // never swallowed: the lead byte alone is illegal and the ASCII byte is
    // read again as itself.  A high trail stays part of the illegal pair.
    if (kAscii.holds(trail)) return {next_char::ill_formed, 1, 0};
    return {fits ? next_char::unmapped : next_char::ill_formed, 2, 0};
}

} // namespace cp949_oracle
