#!/usr/bin/env bash
# The comparison of a build with itself finds nothing, and finds the one
# change in a copy of the build where a module file is another's (a module
# from CP949 to UTF-16BE in place of the one to UTF-16LE, which differs
# only in byte order): the digests see what they must and nothing else.
set -euo pipefail
script=$1 build=$2 cases=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$script" "$build" "$build" "$cases" >"$scratch/same" 2>&1 ||
  { echo "FAIL: the build differs from itself:"; cat "$scratch/same"; exit 1; }
grep -q '^identical: ' "$scratch/same" || { cat "$scratch/same"; exit 1; }

# The copy: every file a link into the build but the one module.
mkdir -p "$scratch/b/lib/iconv" "$scratch/b/tools"
for f in "$build"/lib/libicvhost.so* "$build"/lib/iconv/*.so; do
  ln -s "$f" "$scratch/b/${f#"$build"/}"
done
for d in gconv gconv-takeover tools/compare_builds; do
  [ ! -e "$build/$d" ] || ln -s "$build/$d" "$scratch/b/$d"
done
ln -sf "$build/lib/iconv/MS-CP949%UTF-16BE.so" "$scratch/b/lib/iconv/MS-CP949%UTF-16LE.so"

rc=0
# Only the conversions near the swapped one: the others were compared above.
"$script" --only "MS-CP949 UTF-16" "$build" "$scratch/b" "$cases" >"$scratch/swapped" 2>&1 || rc=$?
expected=$(printf '%s\n' "different in 2 of" "  module MS-CP949 UTF-16LE" "  host MS-CP949 UTF-16LE")
got=$(grep -E '^(different in|  (module|host|iconv) )' "$scratch/swapped" | sed 's/ of .*/ of/') || true
if [ "$rc" != 1 ] || [ "$got" != "$expected" ]; then
  echo "FAIL: the swapped module is not (or not alone) reported (exit $rc):"
  cat "$scratch/swapped"
  exit 1
fi
