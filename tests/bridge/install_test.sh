#!/bin/sh
# `cmake --install` puts the module and both configurations under the
# prefix, where GCONV_PATH finds them.
#   install_test.sh BUILD_DIR LIBDIR DATA_DIR
set -eu
build=$1 libdir=$2 data=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
dir=$tmp/prefix/$libdir/icv/gconv
[ -f "$dir/ICV-MS-CP949.so" ] && [ -f "$dir/gconv-modules" ] || fail "missing in $dir"
GCONV_PATH=$dir iconv -f MS-CP949 -t UTF-8 "$data/sample.txt" | cmp - "$data/sample.utf8.txt" ||
    fail "installed module converts differently"
# The takeover directory works once moved with the rest of the prefix: its
# CP949 is our WINDOWS-949, which reads the user-defined row C9 that the C
# library's own converter rejects.
mv "$tmp/prefix" "$tmp/moved"
GCONV_PATH=$tmp/moved/$libdir/icv/gconv iconv -f WINDOWS-949 -t UTF-8 "$data/sample.txt" >"$tmp/windows"
GCONV_PATH=$tmp/moved/$libdir/icv/gconv-takeover iconv -f CP949 -t UTF-8 "$data/sample.txt" |
    cmp - "$tmp/windows" || fail "takeover directory does not reach the module"
if ! printf '\311\241' | GCONV_PATH=$tmp/moved/$libdir/icv/gconv-takeover iconv -f CP949 -t UTF-8 \
    >/dev/null 2>&1; then
    fail "CP949 is still the C library's"
fi
echo "ok: installed"
