#!/usr/bin/env python3
"""Builds encodings/cp949_table.cpp, the CP949 -> Unicode table of the module
and the one source of its mapping.  The layouts that the converters read,
both ways, are derived from the table when the project is built
(encodings/cp949_derive.cpp, tools/derive_cp949_reverse.cpp).

Only the KS X 1001 hanja and the membership of the KS X 1001 Hangul set are
taken from the published charmap.  Everything that follows from a rule (the
placement of both Hangul areas) or that we fix ourselves (the symbol rows) is
derived here, and then the whole result is compared with the charmap, so that
a slip in a rule or in the transcribed symbol runs cannot go unnoticed.

Usage:
  gen_cp949_table.py [CHARMAP] [--output FILE]
      write the table
  gen_cp949_table.py [CHARMAP] --check FILE
      compare the file with a fresh build

Exit status: 0 success, 1 the charmap disagrees with our rules or FILE is
stale, 2 usage or unreadable input, 77 (check mode only) the charmap is not
installed, so nothing could be compared.
"""

import argparse
import gzip
import os
import re
import sys

DEFAULT_CHARMAP = "/usr/share/i18n/charmaps/CP949.gz"
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(REPO_ROOT, "encodings", "cp949_table.cpp")
SKIP_STATUS = 77

TOTAL_ENTRIES = 17046
HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3
PUA_FIRST, PUA_LAST = 0xE000, 0xF8FF

# Rows 0xC9 and 0xFE are user-defined: the table leaves them out, and the
# reader maps them by arithmetic (cp949_uda_value in encodings/MS-CP949.h).
USER_DEFINED_LEADS = (0xC9, 0xFE)
# The charmap gives the euro sign and the registered sign here.  They were
# added to code page 949 after KS X 1001 and our table leaves them out.
OMITTED_CODES = {0xA2E6, 0xA2E7}

# The KS X 1001 symbol rows.  Each run is (first trail, last trail, value of
# the first trail); the values rise by one per trail.  Trails outside every
# run of a row have no character.
SYMBOL_RUNS = {
    0xA1: [
        (0xA1, 0xA3, 0x3000), (0xA4, 0xA4, 0x00B7), (0xA5, 0xA6, 0x2025),
        (0xA7, 0xA7, 0x00A8), (0xA8, 0xA8, 0x3003), (0xA9, 0xA9, 0x00AD),
        (0xAA, 0xAA, 0x2015), (0xAB, 0xAB, 0x2225), (0xAC, 0xAC, 0xFF3C),
        (0xAD, 0xAD, 0x223C), (0xAE, 0xAF, 0x2018), (0xB0, 0xB1, 0x201C),
        (0xB2, 0xB3, 0x3014), (0xB4, 0xBD, 0x3008), (0xBE, 0xBE, 0x00B1),
        (0xBF, 0xBF, 0x00D7), (0xC0, 0xC0, 0x00F7), (0xC1, 0xC1, 0x2260),
        (0xC2, 0xC3, 0x2264), (0xC4, 0xC4, 0x221E), (0xC5, 0xC5, 0x2234),
        (0xC6, 0xC6, 0x00B0), (0xC7, 0xC8, 0x2032), (0xC9, 0xC9, 0x2103),
        (0xCA, 0xCA, 0x212B), (0xCB, 0xCC, 0xFFE0), (0xCD, 0xCD, 0xFFE5),
        (0xCE, 0xCE, 0x2642), (0xCF, 0xCF, 0x2640), (0xD0, 0xD0, 0x2220),
        (0xD1, 0xD1, 0x22A5), (0xD2, 0xD2, 0x2312), (0xD3, 0xD3, 0x2202),
        (0xD4, 0xD4, 0x2207), (0xD5, 0xD5, 0x2261), (0xD6, 0xD6, 0x2252),
        (0xD7, 0xD7, 0x00A7), (0xD8, 0xD8, 0x203B), (0xD9, 0xD9, 0x2606),
        (0xDA, 0xDA, 0x2605), (0xDB, 0xDB, 0x25CB), (0xDC, 0xDC, 0x25CF),
        (0xDD, 0xDD, 0x25CE), (0xDE, 0xDE, 0x25C7), (0xDF, 0xDF, 0x25C6),
        (0xE0, 0xE0, 0x25A1), (0xE1, 0xE1, 0x25A0), (0xE2, 0xE2, 0x25B3),
        (0xE3, 0xE3, 0x25B2), (0xE4, 0xE4, 0x25BD), (0xE5, 0xE5, 0x25BC),
        (0xE6, 0xE6, 0x2192), (0xE7, 0xE8, 0x2190), (0xE9, 0xEA, 0x2193),
        (0xEB, 0xEB, 0x3013), (0xEC, 0xED, 0x226A), (0xEE, 0xEE, 0x221A),
        (0xEF, 0xEF, 0x223D), (0xF0, 0xF0, 0x221D), (0xF1, 0xF1, 0x2235),
        (0xF2, 0xF3, 0x222B), (0xF4, 0xF4, 0x2208), (0xF5, 0xF5, 0x220B),
        (0xF6, 0xF7, 0x2286), (0xF8, 0xF9, 0x2282), (0xFA, 0xFA, 0x222A),
        (0xFB, 0xFB, 0x2229), (0xFC, 0xFD, 0x2227), (0xFE, 0xFE, 0xFFE2),
    ],
    0xA2: [
        (0xA1, 0xA1, 0x21D2), (0xA2, 0xA2, 0x21D4), (0xA3, 0xA3, 0x2200),
        (0xA4, 0xA4, 0x2203), (0xA5, 0xA5, 0x00B4), (0xA6, 0xA6, 0xFF5E),
        (0xA7, 0xA7, 0x02C7), (0xA8, 0xA8, 0x02D8), (0xA9, 0xA9, 0x02DD),
        (0xAA, 0xAA, 0x02DA), (0xAB, 0xAB, 0x02D9), (0xAC, 0xAC, 0x00B8),
        (0xAD, 0xAD, 0x02DB), (0xAE, 0xAE, 0x00A1), (0xAF, 0xAF, 0x00BF),
        (0xB0, 0xB0, 0x02D0), (0xB1, 0xB1, 0x222E), (0xB2, 0xB2, 0x2211),
        (0xB3, 0xB3, 0x220F), (0xB4, 0xB4, 0x00A4), (0xB5, 0xB5, 0x2109),
        (0xB6, 0xB6, 0x2030), (0xB7, 0xB7, 0x25C1), (0xB8, 0xB8, 0x25C0),
        (0xB9, 0xB9, 0x25B7), (0xBA, 0xBA, 0x25B6), (0xBB, 0xBB, 0x2664),
        (0xBC, 0xBD, 0x2660), (0xBE, 0xBE, 0x2665), (0xBF, 0xBF, 0x2667),
        (0xC0, 0xC0, 0x2663), (0xC1, 0xC1, 0x2299), (0xC2, 0xC2, 0x25C8),
        (0xC3, 0xC3, 0x25A3), (0xC4, 0xC5, 0x25D0), (0xC6, 0xC6, 0x2592),
        (0xC7, 0xC8, 0x25A4), (0xC9, 0xC9, 0x25A8), (0xCA, 0xCA, 0x25A7),
        (0xCB, 0xCB, 0x25A6), (0xCC, 0xCC, 0x25A9), (0xCD, 0xCD, 0x2668),
        (0xCE, 0xCE, 0x260F), (0xCF, 0xCF, 0x260E), (0xD0, 0xD0, 0x261C),
        (0xD1, 0xD1, 0x261E), (0xD2, 0xD2, 0x00B6), (0xD3, 0xD4, 0x2020),
        (0xD5, 0xD5, 0x2195), (0xD6, 0xD6, 0x2197), (0xD7, 0xD7, 0x2199),
        (0xD8, 0xD8, 0x2196), (0xD9, 0xD9, 0x2198), (0xDA, 0xDA, 0x266D),
        (0xDB, 0xDC, 0x2669), (0xDD, 0xDD, 0x266C), (0xDE, 0xDE, 0x327F),
        (0xDF, 0xDF, 0x321C), (0xE0, 0xE0, 0x2116), (0xE1, 0xE1, 0x33C7),
        (0xE2, 0xE2, 0x2122), (0xE3, 0xE3, 0x33C2), (0xE4, 0xE4, 0x33D8),
        (0xE5, 0xE5, 0x2121),
    ],
    0xA3: [
        (0xA1, 0xDB, 0xFF01), (0xDC, 0xDC, 0xFFE6), (0xDD, 0xFD, 0xFF3D),
        (0xFE, 0xFE, 0xFFE3),
    ],
    0xA4: [(0xA1, 0xFE, 0x3131)],
    0xA5: [
        (0xA1, 0xAA, 0x2170), (0xB0, 0xB9, 0x2160), (0xC1, 0xD1, 0x0391),
        (0xD2, 0xD8, 0x03A3), (0xE1, 0xF1, 0x03B1), (0xF2, 0xF8, 0x03C3),
    ],
    0xA6: [
        (0xA1, 0xA1, 0x2500), (0xA2, 0xA2, 0x2502), (0xA3, 0xA3, 0x250C),
        (0xA4, 0xA4, 0x2510), (0xA5, 0xA5, 0x2518), (0xA6, 0xA6, 0x2514),
        (0xA7, 0xA7, 0x251C), (0xA8, 0xA8, 0x252C), (0xA9, 0xA9, 0x2524),
        (0xAA, 0xAA, 0x2534), (0xAB, 0xAB, 0x253C), (0xAC, 0xAC, 0x2501),
        (0xAD, 0xAD, 0x2503), (0xAE, 0xAE, 0x250F), (0xAF, 0xAF, 0x2513),
        (0xB0, 0xB0, 0x251B), (0xB1, 0xB1, 0x2517), (0xB2, 0xB2, 0x2523),
        (0xB3, 0xB3, 0x2533), (0xB4, 0xB4, 0x252B), (0xB5, 0xB5, 0x253B),
        (0xB6, 0xB6, 0x254B), (0xB7, 0xB7, 0x2520), (0xB8, 0xB8, 0x252F),
        (0xB9, 0xB9, 0x2528), (0xBA, 0xBA, 0x2537), (0xBB, 0xBB, 0x253F),
        (0xBC, 0xBC, 0x251D), (0xBD, 0xBD, 0x2530), (0xBE, 0xBE, 0x2525),
        (0xBF, 0xBF, 0x2538), (0xC0, 0xC0, 0x2542), (0xC1, 0xC1, 0x2512),
        (0xC2, 0xC2, 0x2511), (0xC3, 0xC3, 0x251A), (0xC4, 0xC4, 0x2519),
        (0xC5, 0xC5, 0x2516), (0xC6, 0xC6, 0x2515), (0xC7, 0xC7, 0x250E),
        (0xC8, 0xC8, 0x250D), (0xC9, 0xCA, 0x251E), (0xCB, 0xCC, 0x2521),
        (0xCD, 0xCE, 0x2526), (0xCF, 0xD0, 0x2529), (0xD1, 0xD2, 0x252D),
        (0xD3, 0xD4, 0x2531), (0xD5, 0xD6, 0x2535), (0xD7, 0xD8, 0x2539),
        (0xD9, 0xDA, 0x253D), (0xDB, 0xDC, 0x2540), (0xDD, 0xE4, 0x2543),
    ],
    0xA7: [
        (0xA1, 0xA3, 0x3395), (0xA4, 0xA4, 0x2113), (0xA5, 0xA5, 0x3398),
        (0xA6, 0xA6, 0x33C4), (0xA7, 0xAA, 0x33A3), (0xAB, 0xB4, 0x3399),
        (0xB5, 0xB5, 0x33CA), (0xB6, 0xB8, 0x338D), (0xB9, 0xB9, 0x33CF),
        (0xBA, 0xBB, 0x3388), (0xBC, 0xBC, 0x33C8), (0xBD, 0xBE, 0x33A7),
        (0xBF, 0xC8, 0x33B0), (0xC9, 0xCD, 0x3380), (0xCE, 0xD3, 0x33BA),
        (0xD4, 0xD8, 0x3390), (0xD9, 0xD9, 0x2126), (0xDA, 0xDB, 0x33C0),
        (0xDC, 0xDE, 0x338A), (0xDF, 0xDF, 0x33D6), (0xE0, 0xE0, 0x33C5),
        (0xE1, 0xE3, 0x33AD), (0xE4, 0xE4, 0x33DB), (0xE5, 0xE8, 0x33A9),
        (0xE9, 0xE9, 0x33DD), (0xEA, 0xEA, 0x33D0), (0xEB, 0xEB, 0x33D3),
        (0xEC, 0xEC, 0x33C3), (0xED, 0xED, 0x33C9), (0xEE, 0xEE, 0x33DC),
        (0xEF, 0xEF, 0x33C6),
    ],
    0xA8: [
        (0xA1, 0xA1, 0x00C6), (0xA2, 0xA2, 0x00D0), (0xA3, 0xA3, 0x00AA),
        (0xA4, 0xA4, 0x0126), (0xA6, 0xA6, 0x0132), (0xA8, 0xA8, 0x013F),
        (0xA9, 0xA9, 0x0141), (0xAA, 0xAA, 0x00D8), (0xAB, 0xAB, 0x0152),
        (0xAC, 0xAC, 0x00BA), (0xAD, 0xAD, 0x00DE), (0xAE, 0xAE, 0x0166),
        (0xAF, 0xAF, 0x014A), (0xB1, 0xCC, 0x3260), (0xCD, 0xE6, 0x24D0),
        (0xE7, 0xF5, 0x2460), (0xF6, 0xF6, 0x00BD), (0xF7, 0xF8, 0x2153),
        (0xF9, 0xF9, 0x00BC), (0xFA, 0xFA, 0x00BE), (0xFB, 0xFE, 0x215B),
    ],
    0xA9: [
        (0xA1, 0xA1, 0x00E6), (0xA2, 0xA2, 0x0111), (0xA3, 0xA3, 0x00F0),
        (0xA4, 0xA4, 0x0127), (0xA5, 0xA5, 0x0131), (0xA6, 0xA6, 0x0133),
        (0xA7, 0xA7, 0x0138), (0xA8, 0xA8, 0x0140), (0xA9, 0xA9, 0x0142),
        (0xAA, 0xAA, 0x00F8), (0xAB, 0xAB, 0x0153), (0xAC, 0xAC, 0x00DF),
        (0xAD, 0xAD, 0x00FE), (0xAE, 0xAE, 0x0167), (0xAF, 0xAF, 0x014B),
        (0xB0, 0xB0, 0x0149), (0xB1, 0xCC, 0x3200), (0xCD, 0xE6, 0x249C),
        (0xE7, 0xF5, 0x2474), (0xF6, 0xF6, 0x00B9), (0xF7, 0xF8, 0x00B2),
        (0xF9, 0xF9, 0x2074), (0xFA, 0xFA, 0x207F), (0xFB, 0xFE, 0x2081),
    ],
    0xAA: [(0xA1, 0xF3, 0x3041)],
    0xAB: [(0xA1, 0xF6, 0x30A1)],
    0xAC: [
        (0xA1, 0xA6, 0x0410), (0xA7, 0xA7, 0x0401), (0xA8, 0xC1, 0x0416),
        (0xD1, 0xD6, 0x0430), (0xD7, 0xD7, 0x0451), (0xD8, 0xF1, 0x0436),
    ],
}

# Entries we expect per symbol row; a mistyped run boundary shows up here.
SYMBOL_ROW_COUNTS = {
    0xA1: 94, 0xA2: 69, 0xA3: 94, 0xA4: 94, 0xA5: 68, 0xA6: 68,
    0xA7: 79, 0xA8: 91, 0xA9: 94, 0xAA: 83, 0xAB: 86, 0xAC: 66,
}

# Trails present under each lead byte of the finished table:
# (first lead, last lead, entries per lead, [(first trail, last trail)]).
# This is written out independently of the derivation above, as a check on it.
LETTERS = [(0x41, 0x5A), (0x61, 0x7A)]
LEAD_LAYOUT = [
    (0x81, 0xA0, 178, LETTERS + [(0x81, 0xFE)]),
    (0xA1, 0xA1, 178, LETTERS + [(0x81, 0xFE)]),
    (0xA2, 0xA2, 153, LETTERS + [(0x81, 0xE5)]),
    (0xA3, 0xA4, 178, LETTERS + [(0x81, 0xFE)]),
    (0xA5, 0xA5, 152, LETTERS + [(0x81, 0xAA), (0xB0, 0xB9), (0xC1, 0xD8), (0xE1, 0xF8)]),
    (0xA6, 0xA6, 152, LETTERS + [(0x81, 0xE4)]),
    (0xA7, 0xA7, 163, LETTERS + [(0x81, 0xEF)]),
    (0xA8, 0xA8, 175, LETTERS + [(0x81, 0xA4), (0xA6, 0xA6), (0xA8, 0xAF), (0xB1, 0xFE)]),
    (0xA9, 0xA9, 178, LETTERS + [(0x81, 0xFE)]),
    (0xAA, 0xAA, 167, LETTERS + [(0x81, 0xF3)]),
    (0xAB, 0xAB, 170, LETTERS + [(0x81, 0xF6)]),
    (0xAC, 0xAC, 150, LETTERS + [(0x81, 0xC1), (0xD1, 0xF1)]),
    (0xAD, 0xAF, 84, LETTERS + [(0x81, 0xA0)]),
    (0xB0, 0xC5, 178, LETTERS + [(0x81, 0xFE)]),
    (0xC6, 0xC6, 112, [(0x41, 0x52), (0xA1, 0xFE)]),
    (0xC7, 0xC8, 94, [(0xA1, 0xFE)]),
    (0xC9, 0xC9, 0, []),
    (0xCA, 0xFD, 94, [(0xA1, 0xFE)]),
    (0xFE, 0xFE, 0, []),
]

AREA_COUNTS = {"extension Hangul": 8822, "symbols": 986, "KS X 1001 Hangul": 2350,
               "hanja": 4888}


class Mismatch(Exception):
    """Our derivation and the charmap (or our own expectations) disagree."""


def require(cond, message):
    if not cond:
        raise Mismatch(message)


def hexcode(code):
    return "0x%04X" % code


def read_charmap(path):
    """Returns {code: unicode value} for the two-byte codes of a charmap."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    text = raw.decode("ascii")

    comment_char, escape_char = "%", "\\"
    mapping = {}
    in_charmap = False
    for lineno, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not in_charmap:
            m = re.match(r"<(comment_char|escape_char)>\s+(\S)$", line)
            if m:
                if m.group(1) == "comment_char":
                    comment_char = m.group(2)
                else:
                    escape_char = m.group(2)
            elif line == "CHARMAP":
                in_charmap = True
            continue
        if line == "END CHARMAP":
            break
        if not line or line.startswith(comment_char):
            continue
        esc = re.escape(escape_char)
        m = re.match(r"<U([0-9A-Fa-f]{4,8})>\s+((?:%sx[0-9A-Fa-f]{2})+)(\s|$)" % esc, line)
        # A line we cannot read (a range, say) would silently drop codes.
        require(m, "%s:%d: unexpected charmap line: %r" % (path, lineno, line))
        ucs = int(m.group(1), 16)
        seq = bytes(int(h, 16) for h in m.group(2).split(escape_char + "x")[1:])
        if len(seq) == 1:
            continue
        require(len(seq) == 2, "%s:%d: %d-byte code" % (path, lineno, len(seq)))
        code = seq[0] << 8 | seq[1]
        require(code not in mapping, "%s:%d: %s listed twice" % (path, lineno, hexcode(code)))
        mapping[code] = ucs
    require(in_charmap, "%s: no CHARMAP section" % path)
    return mapping


def extension_positions():
    positions = []
    for lead in range(0x81, 0xC7):
        high = 0xFE if lead <= 0xA0 else 0xA0
        for lo, hi in LETTERS + [(0x81, high)]:
            positions.extend(lead << 8 | t for t in range(lo, hi + 1))
    return positions


def derive(charmap):
    """Returns ({code: value} of our table, {area name: set of codes})."""
    areas = {}

    # KS X 1001 Hangul: the charmap tells which syllables belong to the set;
    # their places follow from the order alone.
    ks_codes = [r << 8 | t for r in range(0xB0, 0xC9) for t in range(0xA1, 0xFF)]
    ks_set = {charmap[c] for c in ks_codes if c in charmap}
    require(all(HANGUL_FIRST <= u <= HANGUL_LAST for u in ks_set),
            "a code in rows 0xB0-0xC8 of the charmap is not a Hangul syllable")
    require(len(ks_set) == len(ks_codes) == 2350,
            "KS X 1001 Hangul: %d distinct syllables in the charmap for %d positions"
            % (len(ks_set), len(ks_codes)))
    ks_hangul = dict(zip(ks_codes, sorted(ks_set)))
    areas["KS X 1001 Hangul"] = set(ks_hangul)

    # Extension Hangul: the remaining syllables fill the extension positions
    # in order; the positions outnumber the syllables, so the tail stays empty.
    rest = [u for u in range(HANGUL_FIRST, HANGUL_LAST + 1) if u not in ks_set]
    positions = extension_positions()
    require(len(positions) == 8888, "%d extension positions" % len(positions))
    require(len(rest) == 8822, "%d extension syllables" % len(rest))
    extension = dict(zip(positions, rest))
    require(positions[len(rest)] == 0xC653, "extension Hangul does not end before 0xC653")
    areas["extension Hangul"] = set(extension)

    symbols = {}
    for row, runs in SYMBOL_RUNS.items():
        row_codes = 0
        prev_trail = 0
        for first, last, value in runs:
            require(prev_trail < first <= last, "symbol runs of row 0x%02X out of order" % row)
            prev_trail = last
            for t in range(first, last + 1):
                symbols[row << 8 | t] = value + (t - first)
                row_codes += 1
        require(row_codes == SYMBOL_ROW_COUNTS[row],
                "symbol row 0x%02X: %d entries, expected %d"
                % (row, row_codes, SYMBOL_ROW_COUNTS[row]))
    areas["symbols"] = set(symbols)

    hanja_codes = [r << 8 | t for r in range(0xCA, 0xFE) for t in range(0xA1, 0xFF)]
    missing = [hexcode(c) for c in hanja_codes if c not in charmap]
    require(not missing, "hanja missing from the charmap: %s" % " ".join(missing[:10]))
    hanja = {c: charmap[c] for c in hanja_codes}
    areas["hanja"] = set(hanja)

    table = {}
    for part in (extension, symbols, ks_hangul, hanja):
        overlap = table.keys() & part.keys()
        require(not overlap, "areas overlap at %s" % hexcode(min(overlap, default=0)))
        table.update(part)
    return table, areas, hanja


def cross_check(charmap, table, areas, hanja):
    problems = []

    for code in sorted(table):
        want = charmap.get(code)
        if want is None:
            problems.append("%s -> U+%04X: not in the charmap" % (hexcode(code), table[code]))
        elif want != table[code]:
            problems.append("%s -> U+%04X, the charmap has U+%04X"
                            % (hexcode(code), table[code], want))
    for code in sorted(charmap.keys() - table.keys()):
        if code in OMITTED_CODES or code >> 8 in USER_DEFINED_LEADS:
            continue
        problems.append("%s -> U+%04X: in the charmap, not in our table"
                        % (hexcode(code), charmap[code]))
    if problems:
        shown = problems[:40]
        if len(problems) > len(shown):
            shown.append("... %d more" % (len(problems) - len(shown)))
        raise Mismatch("%d differences from the charmap:\n  %s"
                       % (len(problems), "\n  ".join(shown)))

    for name, want in AREA_COUNTS.items():
        require(len(areas[name]) == want,
                "%s: %d entries, expected %d" % (name, len(areas[name]), want))
    require(len(table) == TOTAL_ENTRIES, "%d entries, expected %d" % (len(table), TOTAL_ENTRIES))

    for first, last, count, trails in LEAD_LAYOUT:
        for lead in range(first, last + 1):
            have = sorted(c & 0xFF for c in table if c >> 8 == lead)
            want = [t for lo, hi in trails for t in range(lo, hi + 1)]
            require(len(want) == count, "layout of lead 0x%02X does not add up" % lead)
            require(have == want, "lead 0x%02X: %d entries, trails differ from the layout"
                    % (lead, len(have)))
    covered = sum((last - first + 1) * count for first, last, count, _ in LEAD_LAYOUT)
    require(covered == TOTAL_ENTRIES, "lead layout covers %d entries" % covered)

    values = list(table.values())
    require(len(set(values)) == len(values), "two codes share a Unicode value")
    require(all(0xA1 <= v <= 0xFFE6 and v != 0xFFFD for v in values),
            "a value lies outside U+00A1..U+FFE6 or is U+FFFD")
    require(not any(PUA_FIRST <= v <= PUA_LAST for v in values),
            "a value lies in the Private Use Area")

    compat = [hanja[c] for c in sorted(hanja) if hanja[c] >= 0xF900]
    require(compat == list(range(0xF900, 0xFA0C)),
            "compatibility ideographs are not U+F900..U+FA0B in code order")
    unified = [v for v in hanja.values() if 0x4E00 <= v <= 0x9F9C]
    require(len(unified) == 4620 and len(unified) + len(compat) == len(hanja),
            "hanja: %d unified and %d compatibility ideographs" % (len(unified), len(compat)))


def render(table, charmap_path):
    require(all(v != 0 for v in table.values()), "a table value is 0")
    out = [
        "// Generated by tools/gen_cp949_table.py from %s; do not edit." % charmap_path,
        "// CP949 code -> Unicode, ascending by code; see the generator for how each",
        "// area is obtained.  Each line holds codes of a single lead byte.  The",
        "// layouts that the conversion path reads are derived from this table",
        "// when the project is built (encodings/cp949_derive.cpp).",
        "",
        '#include "MS-CP949.h"',
        "",
        "// clang-format off",
        'extern "C" ICV_MODULE_API const cp949_mapping_entry uhang_uni_tbl[UHANG_UNI_TBL_LEN] = {',
    ]
    per_line = 5
    line = []
    prev_lead = None
    for code in sorted(table):
        if line and (len(line) == per_line or code >> 8 != prev_lead):
            out.append("    " + " ".join(line))
            line = []
        line.append("{0x%04X,0x%04X}," % (code, table[code]))
        prev_lead = code >> 8
    out.append("    " + " ".join(line))
    out += [
        "};",
        "",
        "// The table of the direction towards CP949, exported beside the one",
        "// above as the module's interface has it.  Nothing looks a value up in",
        "// it, so it holds no mapping: its one entry, all zero, is there because",
        "// a C array cannot be empty.",
        'extern "C" ICV_MODULE_API const cp949_mapping_entry uni_uhang_tbl[UNI_UHANG_TBL_LEN] = {',
        "    {0x0,0x0},",
        "};",
        "// clang-format on",
        "",
    ]
    return "\n".join(out)




def check_file(path, text):
    """0 when the file at `path` holds exactly `text`, else 1 with a report."""
    try:
        with open(path, "rb") as f:
            have = f.read()
    except OSError as e:
        print("gen_cp949_table: cannot read %s: %s" % (path, e), file=sys.stderr)
        return 1
    if have == text:
        return 0
    a, b = have.split(b"\n"), text.split(b"\n")
    n = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    print("gen_cp949_table: %s is stale; first difference at line %d\n"
          "  file:      %r\n  generated: %r\n"
          "rerun tools/gen_cp949_table.py to refresh it"
          % (path, n + 1, a[n] if n < len(a) else b"<end of file>",
             b[n] if n < len(b) else b"<end of file>"), file=sys.stderr)
    return 1


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("charmap", nargs="?", default=DEFAULT_CHARMAP,
                    help="glibc charmap of CP949, gzipped or plain (default %(default)s)")
    ap.add_argument("--output", metavar="FILE",
                    help="where to write the table (default encodings/cp949_table.cpp)")
    ap.add_argument("--check", metavar="FILE",
                    help="compare FILE with the table built now, byte for byte")
    args = ap.parse_args()
    checking = args.check is not None
    if checking and args.output is not None:
        ap.error("--check does not write; drop --output")

    if not os.path.exists(args.charmap):
        print("gen_cp949_table: charmap %s is not installed" % args.charmap, file=sys.stderr)
        if checking:
            print("gen_cp949_table: nothing to compare against; skipped", file=sys.stderr)
            return SKIP_STATUS
        return 2

    try:
        charmap = read_charmap(args.charmap)
        table, areas, hanja = derive(charmap)
        cross_check(charmap, table, areas, hanja)
        text = render(table, args.charmap).encode("ascii")
    except Mismatch as e:
        print("gen_cp949_table: %s" % e, file=sys.stderr)
        return 1
    except (OSError, UnicodeDecodeError, EOFError, gzip.BadGzipFile) as e:
        print("gen_cp949_table: cannot read %s: %s" % (args.charmap, e), file=sys.stderr)
        return 2

    files = ((args.check, args.output or DEFAULT_OUTPUT, text, "%d entries" % len(table)),)
    if checking:
        status = 0
        for path, _, content, what in files:
            if path is None:
                continue
            if check_file(path, content) != 0:
                status = 1
            else:
                print("gen_cp949_table: %s matches the charmap (%s)" % (path, what))
        return status

    for _, path, content, what in files:
        write_file(path, content)
        print("gen_cp949_table: wrote %s to %s" % (what, path))
    return 0

if __name__ == "__main__":
    sys.exit(main())
