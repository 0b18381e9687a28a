#!/usr/bin/env python3
"""Builds translit/translit_table.cpp, the table of the transliteration
library: for every character that MS-CP949 lacks, the characters CP949 has
that stand for it best.

Each character gets the first of these that CP949 can write in full, at
most eight characters long:
  1. a word or ASCII sign of our own (SIGNS below: EUR for the euro sign,
     ASCII quotes and dashes for typographic ones);
  2. its NFKC form (fullwidth, halfwidth, ligatures, letter-like symbols,
     mathematical letters, ...);
  3. the character CP949 has whose only compatibility decomposition it is
     (a conjoining jamo becomes the compatibility jamo, a currency sign its
     fullwidth form);
  4. its decomposition with each part resolved the same way and the
     combining marks dropped (a Latin letter with diacritics becomes its
     base letter);
  5. for a Latin letter whose name ends in one or two letters with
     something "WITH" after them (o with stroke, l with middle dot), those
     letters.
A combining diacritical mark on its own (decomposed input) becomes nothing.

The Unicode data is Debian's unicode-data package; what CP949 has comes from
our own CP949 table as tools/gen_cp949_table.py builds it from the charmap.

Usage:
  gen_translit_table.py [--output FILE]   write the table
  gen_translit_table.py --check FILE      compare FILE with a fresh build

Exit status: 0 success, 1 FILE is stale, 2 usage or unreadable input, 77
(check mode only) the Unicode data or the charmap is not installed.
"""

import argparse
import os
import re
import sys

import gen_cp949_table as cp949

UNICODE_DIR = "/usr/share/unicode"
UNICODE_DATA = os.path.join(UNICODE_DIR, "UnicodeData.txt")
NORMALIZATION_PROPS = os.path.join(UNICODE_DIR, "DerivedNormalizationProps.txt")
DEFAULT_OUTPUT = os.path.join(cp949.REPO_ROOT, "translit", "translit_table.cpp")
SKIP_STATUS = 77

# The library's result area holds eight values.
MAX_RESULT = 8
# Combining marks that, standing alone, are dropped.
COMBINING_DIACRITICS = range(0x0300, 0x0370)

# Characters whose best stand-in no decomposition gives: signs to words,
# typographic punctuation to its ASCII form.
SIGNS = {
    0x20AC: "EUR", 0x2122: "(TM)", 0x00A9: "(C)", 0x00AE: "(R)", 0x2117: "(P)",
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-", 0x2015: "-",
    0x2212: "-", 0x2043: "-", 0x00AD: "",
    0x2018: "'", 0x2019: "'", 0x201A: ",", 0x201B: "'", 0x2032: "'", 0x2035: "'",
    0x02BC: "'", 0x00B4: "'",
    0x201C: '"', 0x201D: '"', 0x201E: ",,", 0x201F: '"', 0x2033: '"', 0x2036: '"',
    0x2039: "<", 0x203A: ">", 0x00AB: "<<", 0x00BB: ">>",
    0x2026: "...", 0x2022: "*", 0x2044: "/", 0x2215: "/", 0x02C6: "^", 0x02DC: "~",
    0x00D7: "x", 0x00F7: "/", 0x00B7: ".",
}

HANGUL = (0xAC00, 0x1100, 0x1161, 0x11A7, 19, 21, 28)  # S, L, V, T base; counts


class Unicode:
    """What the table needs from UnicodeData.txt and the normalization data."""

    def __init__(self, data_path, props_path):
        self.name, self.category, self.ccc, self.decomp = {}, {}, {}, {}
        with open(data_path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split(";")
                code = int(fields[0], 16)
                if fields[1].endswith(", First>") or fields[1].endswith(", Last>"):
                    continue  # ranges: ideographs, syllables, private use
                self.name[code] = fields[1]
                self.category[code] = fields[2]
                self.ccc[code] = int(fields[3])
                if fields[5]:
                    parts = fields[5].split()
                    compat = parts[0].startswith("<")
                    self.decomp[code] = (compat, [int(p, 16) for p in parts[compat:]])
        excluded = set()
        with open(props_path, encoding="utf-8") as f:
            first = f.readline()
            m = re.search(r"-(\d+\.\d+\.\d+)\.txt", first)
            if not m:
                raise ValueError("%s: no version on its first line" % props_path)
            self.version = m.group(1)
            for line in f:
                m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*Full_Composition_Exclusion",
                             line)
                if m:
                    lo = int(m.group(1), 16)
                    excluded.update(range(lo, int(m.group(2) or m.group(1), 16) + 1))
        self.compose = {tuple(d): c for c, (compat, d) in self.decomp.items()
                        if not compat and len(d) == 2 and c not in excluded}

    def nfkd(self, code):
        if code in self.decomp:
            return [x for part in self.decomp[code][1] for x in self.nfkd(part)]
        s, l, v, t, _, vn, tn = HANGUL
        if s <= code < s + 19 * vn * tn:
            i = code - s
            out = [l + i // (vn * tn), v + i % (vn * tn) // tn]
            return out + [t + i % tn] if i % tn else out
        return [code]

    def nfkc(self, code):
        chars = self.nfkd(code)
        # Canonical order: a stable sort of each run of non-starters.
        i = 0
        while i < len(chars):
            j = i
            while j < len(chars) and self.ccc.get(chars[j], 0):
                j += 1
            if j == i:
                i += 1
                continue
            chars[i:j] = sorted(chars[i:j], key=lambda c: self.ccc.get(c, 0))
            i = j
        return self.recompose(chars)

    def recompose(self, chars):
        out = []
        # The last starter, and the class of the last character kept after it
        # (None when there is none): a mark composes unless something between
        # blocks it.
        starter, last = None, None
        for c in chars:
            ccc = self.ccc.get(c, 0)
            if starter is not None and (last is None or 0 != last < ccc):
                pair = self.pair(out[starter], c)
                if pair is not None:
                    out[starter] = pair
                    continue
            if ccc == 0:
                starter, last = len(out), None
            else:
                last = ccc
            out.append(c)
        return out

    def pair(self, a, b):
        s, l, v, t, ln, vn, tn = HANGUL
        if l <= a < l + ln and v <= b < v + vn:
            return s + ((a - l) * vn + (b - v)) * tn
        if s <= a < s + ln * vn * tn and (a - s) % tn == 0 and t < b < t + tn:
            return a + (b - t)
        return self.compose.get((a, b))


class Builder:
    """The stand-in of each character, by the rules of the module docstring."""

    def __init__(self, uni, target):
        self.uni, self.target = uni, target
        self.memo = {}
        # A character's only compatibility decomposition, reversed, among
        # what CP949 has: the lowest such character wins.
        self.compat_of = {}
        for c, (compat, d) in sorted(uni.decomp.items()):
            if compat and len(d) == 1 and c in target:
                self.compat_of.setdefault(d[0], c)

    def writable(self, chars):
        return chars is not None and len(chars) <= MAX_RESULT and all(
            c in self.target for c in chars)

    def stand_in(self, code, depth=0):
        """The characters CP949 has for `code`, or None."""
        if code in self.target:
            return [code]
        if code in self.memo:
            return self.memo[code]
        self.memo[code] = None  # a decomposition never leads back, but be sure
        result = self.first_writable(code, depth)
        self.memo[code] = result
        return result

    def first_writable(self, code, depth):
        uni = self.uni
        if code in SIGNS and self.writable([ord(ch) for ch in SIGNS[code]]):
            return [ord(ch) for ch in SIGNS[code]]
        candidates = [lambda: uni.nfkc(code), lambda: [self.compat_of[code]]
                      if code in self.compat_of else None,
                      lambda: self.resolved_parts(code, depth), lambda: self.latin_base(code)]
        for candidate in candidates:
            chars = candidate()
            if self.writable(chars) and chars != [code]:
                return chars
        return None

    def resolved_parts(self, code, depth):
        if code not in self.uni.decomp or depth > 8:
            return None
        out = []
        for part in self.uni.decomp[code][1]:
            if self.uni.category.get(part, "").startswith("M"):
                continue
            chars = self.stand_in(part, depth + 1)
            if chars is None:
                return None
            out += chars
        return out or None

    def latin_base(self, code):
        m = re.match(r"LATIN (SMALL|CAPITAL) (?:LETTER|LIGATURE) ([A-Z]{1,2}) WITH ",
                     self.uni.name.get(code, ""))
        if not m:
            return None
        letters = m.group(2) if m.group(1) == "CAPITAL" else m.group(2).lower()
        return [ord(ch) for ch in letters]

    def table(self):
        entries = {}
        for code in sorted(self.uni.name):
            if code in self.target or self.uni.category[code] in ("Cc", "Cs", "Co"):
                continue
            if code in COMBINING_DIACRITICS:
                entries[code] = []
                continue
            chars = self.stand_in(code)
            if chars is not None and all(c <= 0xFFFF for c in chars):
                entries[code] = chars
        return entries


def render(entries, version):
    pool, offsets = [], {}
    for chars in entries.values():
        key = tuple(chars)
        if key not in offsets:
            # Equal stand-ins share one run.
            offsets[key] = len(pool)
            pool += chars
    if len(pool) > 0xFFFF:
        raise ValueError("the pool outgrows its 16-bit offsets")
    out = ["// Generated by tools/gen_translit_table.py from Unicode %s and our" % version,
           "// CP949 table; do not edit.  Every character MS-CP949 lacks that has a stand-in,",
           "// in code order, and the pool of the stand-ins' values.",
           '#include "translit/translit_table.h"', "", "namespace icv_translit {", "",
           "// clang-format off", "const uint16_t stand_in_pool[] = {"]
    for i in range(0, len(pool), 10):
        out.append("    " + ", ".join("0x%04X" % v for v in pool[i:i + 10]) + ",")
    out += ["};", "", "const stand_in stand_ins[] = {"]
    for code, chars in entries.items():
        out.append("    {0x%05X, %d, %d}," % (code, offsets[tuple(chars)], len(chars)))
    out += ["};", "// clang-format on", "", "static_assert(sizeof stand_ins / sizeof stand_ins[0] == %d);" % len(entries),
            "const size_t stand_in_count = sizeof stand_ins / sizeof stand_ins[0];",
            "static_assert(sizeof stand_in_pool / sizeof stand_in_pool[0] == %d);" % len(pool),
            "", "} // namespace icv_translit", ""]
    return "\n".join(out)


def cp949_target(charmap_path):
    """The Unicode values our CP949 encoder writes, private use left out."""
    charmap = cp949.read_charmap(charmap_path)
    table, areas, hanja = cp949.derive(charmap)
    cp949.cross_check(charmap, table, areas, hanja)
    # What the decoder yields is what the encoder writes: ASCII and the
    # table's characters (the user-defined rows are private use).
    values = set(range(0x01, 0x80)) | set(table.values())
    return {v for v in values if not 0xE000 <= v <= 0xF8FF}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--charmap", default=cp949.DEFAULT_CHARMAP,
                    help="glibc charmap of CP949 (default %(default)s)")
    ap.add_argument("--output", metavar="FILE", help="where to write the table")
    ap.add_argument("--check", metavar="FILE", help="compare FILE with a fresh build")
    args = ap.parse_args()
    if args.check and args.output:
        ap.error("--check does not write; drop --output")

    inputs = (UNICODE_DATA, NORMALIZATION_PROPS, args.charmap)
    missing = [p for p in inputs if not os.path.exists(p)]
    if missing:
        print("gen_translit_table: not installed: %s" % " ".join(missing), file=sys.stderr)
        return SKIP_STATUS if args.check else 2
    try:
        uni = Unicode(UNICODE_DATA, NORMALIZATION_PROPS)
        entries = Builder(uni, cp949_target(args.charmap)).table()
    except cp949.Mismatch as e:
        print("gen_translit_table: %s" % e, file=sys.stderr)
        return 1
    except (OSError, UnicodeDecodeError, ValueError) as e:
        print("gen_translit_table: cannot read the input: %s" % e, file=sys.stderr)
        return 2
    text = render(entries, uni.version).encode("ascii")
    if args.check:
        status = cp949.check_file(args.check, text)
        if status == 0:
            print("gen_translit_table: %s matches (%d characters)" % (args.check, len(entries)))
        return status
    cp949.write_file(args.output or DEFAULT_OUTPUT, text)
    print("gen_translit_table: wrote %d characters to %s" % (len(entries),
                                                             args.output or DEFAULT_OUTPUT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
