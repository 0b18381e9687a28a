#!/bin/sh
# The takeover configuration loses nothing: every target the C library's
# own CP949 converts to gives, on the corpus, the same results with the
# takeover as without it, and none fails with an unusable descriptor.
# A target refused at open under the takeover only must be listed in the
# documentation.  And our own name reaches every one of them alike.
#   takeover_sweep.sh SWEEP GCONV_DIR TAKEOVER_DIR DATA_DIR DOC
set -eu
sweep=$1 gconv=$2 takeover=$3 data=$4 doc=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

GCONV_PATH=$gconv "$sweep" corpus "$data" "$tmp/corpus" || fail "no corpus"
iconv -l | tr ',' '\n' | sed 's/^ *//; s/\/*$//' | grep . >"$tmp/names"
[ "$(wc -l <"$tmp/names")" -gt 500 ] || fail "iconv -l listed few names"
env -u GCONV_PATH "$sweep" convert "$tmp/corpus" <"$tmp/names" >"$tmp/alone"
GCONV_PATH=$takeover "$sweep" convert "$tmp/corpus" <"$tmp/names" >"$tmp/with"
GCONV_PATH=$gconv "$sweep" convert "$tmp/corpus" MS-CP949 <"$tmp/names" >"$tmp/ours"
grep -v ' refused$' "$tmp/alone" | cut -d' ' -f1 >"$tmp/converted"
[ "$(wc -l <"$tmp/converted")" -gt 500 ] || fail "the C library's CP949 converted to few targets"
if grep -q ' EBADF ' "$tmp/with"; then fail "unusable descriptor: $(grep ' EBADF ' "$tmp/with" | cut -d' ' -f1 | tr '\n' ' ')"; fi
if grep -q ' EBADF ' "$tmp/ours"; then fail "unusable descriptor from MS-CP949: $(grep ' EBADF ' "$tmp/ours" | cut -d' ' -f1 | tr '\n' ' ')"; fi
ours_differ=$(grep -vxFf "$tmp/alone" "$tmp/ours" | cut -d' ' -f1 | grep -xFf "$tmp/converted" || true)
[ -z "$ours_differ" ] || fail "MS-CP949 differs from the C library's CP949 to: $(echo $ours_differ)"
differ=$(grep -vxFf "$tmp/alone" "$tmp/with" | cut -d' ' -f1 | grep -xFf "$tmp/converted" || true)
for name in $differ; do
    grep -q "^$name refused$" "$tmp/with" || fail "$name differs under the takeover"
    grep -q "\`$name\`" "$doc" || fail "$name is refused under the takeover and not documented"
done
echo "ok: $(wc -l <"$tmp/converted") targets, refused under the takeover: ${differ:-none}"
