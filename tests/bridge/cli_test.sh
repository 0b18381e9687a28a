#!/bin/sh
# Programs that know nothing of us convert through the C library's iconv
# with GCONV_PATH naming the build tree.
#   cli_test.sh CASE GCONV_DIR TAKEOVER_DIR DATA_DIR ICVCONV MODULE_DIR
set -eu
case_name=$1 gconv=$2 takeover=$3 data=$4 icvconv=$5 modules=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $case_name in
decode-utf8)
    GCONV_PATH=$gconv iconv -f MS-CP949 -t UTF-8 "$data/sample.txt" >"$tmp/out"
    cmp "$tmp/out" "$data/sample.utf8.txt" || fail "UTF-8 differs from the bundled sample"
    ;;
decode-ucs4le)
    # Our host layer's icvconv on the same file is the oracle.
    GCONV_PATH=$gconv iconv -f MS-CP949 -t UCS-4LE "$data/sample.txt" >"$tmp/out"
    "$icvconv" -f MS-CP949 -t UCS-4LE --module-dir "$modules" "$data/sample.txt" >"$tmp/host"
    [ -s "$tmp/host" ] || fail "icvconv wrote nothing"
    cmp "$tmp/out" "$tmp/host" || fail "UCS-4LE differs from icvconv"
    ;;
encode)
    GCONV_PATH=$gconv iconv -f UTF-8 -t MS-CP949 "$data/sample.utf8.txt" >"$tmp/out"
    cmp "$tmp/out" "$data/sample.txt" || fail "round trip differs"
    ;;
errors)
    # iconv(1) reports our EILSEQ and EINVAL as it does its own.
    printf 'ab\242\346' >"$tmp/bad"
    if GCONV_PATH=$gconv iconv -f MS-CP949 -t UTF-8 "$tmp/bad" >"$tmp/out" 2>"$tmp/err"; then
        fail "A2E6 was accepted"
    fi
    grep -q 'position 2' "$tmp/err" || fail "no position 2 in: $(cat "$tmp/err")"
    [ "$(cat "$tmp/out")" = ab ] || fail "output before the error: $(cat "$tmp/out")"
    printf 'ab\260' >"$tmp/cut"
    if GCONV_PATH=$gconv iconv -f MS-CP949 -t UTF-8 "$tmp/cut" >"$tmp/out" 2>"$tmp/err"; then
        fail "a cut-short character was accepted"
    fi
    grep -q 'incomplete' "$tmp/err" || fail "not reported incomplete: $(cat "$tmp/err")"
    GCONV_PATH=$gconv iconv -c -f MS-CP949 -t UTF-8 "$tmp/bad" >"$tmp/out" 2>/dev/null || true
    [ "$(cat "$tmp/out")" = ab ] || fail "-c kept: $(cat "$tmp/out")"
    ;;
takeover)
    # Without the optional configuration CP949 is the C library's (A2E6 is
    # the euro sign, the user-defined row C9 is illegal); with it, it is our
    # WINDOWS-949 (the euro sign, and C9A1 U+E000), both ways.
    printf '\242\346' >"$tmp/euro"
    printf '\311\241' >"$tmp/user"
    GCONV_PATH=$gconv iconv -f CP949 -t UTF-8 "$tmp/euro" >"$tmp/out"
    [ "$(cat "$tmp/out")" = "€" ] || fail "the C library's CP949 was taken over"
    if GCONV_PATH=$gconv iconv -f CP949 -t UTF-8 "$tmp/user" >/dev/null 2>&1; then
        fail "the C library's CP949 decodes C9A1"
    fi
    GCONV_PATH=$gconv iconv -f WINDOWS-949 -t UTF-8 "$data/sample.txt" >"$tmp/windows"
    for name in CP949 UHC MSCP949; do
        GCONV_PATH=$takeover iconv -f $name -t UTF-8 "$tmp/euro" >"$tmp/out"
        [ "$(cat "$tmp/out")" = "€" ] || fail "$name does not decode A2E6 as the euro sign"
        GCONV_PATH=$takeover iconv -f UTF-8 -t $name "$tmp/out" | cmp - "$tmp/euro" ||
            fail "$name does not encode the euro sign as A2E6"
        GCONV_PATH=$takeover iconv -f $name -t UTF-8 "$tmp/user" >"$tmp/out" ||
            fail "$name is still the C library's: C9A1 is illegal"
        [ "$(cat "$tmp/out")" = "$(printf '\356\200\200')" ] || fail "$name: C9A1 is not U+E000"
        GCONV_PATH=$takeover iconv -f $name -t UTF-8 "$data/sample.txt" >"$tmp/out"
        cmp "$tmp/out" "$tmp/windows" || fail "$name decodes the sample otherwise than WINDOWS-949"
        GCONV_PATH=$takeover iconv -f UTF-8 -t $name "$tmp/windows" >"$tmp/out"
        cmp "$tmp/out" "$data/sample.txt" || fail "$name encodes the sample differently"
    done
    ;;
utf16)
    # The forms with a byte-order mark, under both configurations and by
    # both names: what the C library writes from our UTF-8.
    GCONV_PATH=$gconv iconv -f MS-CP949 -t UTF-8 "$data/sample.txt" | iconv -f UTF-8 -t UTF-16 >"$tmp/want"
    [ "$(head -c 2 "$tmp/want" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "no mark in the oracle"
    GCONV_PATH=$gconv iconv -f MS-CP949 -t UTF-16 "$data/sample.txt" >"$tmp/out"
    cmp "$tmp/out" "$tmp/want" || fail "MS-CP949 to UTF-16 differs"
    # UHC is WINDOWS-949 under the takeover, and so is its oracle; and
    # WINDOWS-949 by its own name.
    GCONV_PATH=$gconv iconv -f WINDOWS-949 -t UTF-8 "$data/sample.txt" | iconv -f UTF-8 -t UTF-16 >"$tmp/want"
    GCONV_PATH=$gconv iconv -f WINDOWS-949 -t UTF-16 "$data/sample.txt" >"$tmp/out"
    cmp "$tmp/out" "$tmp/want" || fail "WINDOWS-949 to UTF-16 differs"
    GCONV_PATH=$takeover iconv -f UHC -t UTF-16 "$data/sample.txt" >"$tmp/out"
    cmp "$tmp/out" "$tmp/want" || fail "UHC to UTF-16 under the takeover differs"
    ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
