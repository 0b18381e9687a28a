#!/bin/sh
# A real program that converts through iconv(3) without knowing us: git
# showing, in UTF-8, a commit whose message was written in MS-CP949.
#   git_test.sh GCONV_DIR DATA_DIR
set -eu
gconv=$1 data=$2
command -v git >/dev/null 2>&1 || { echo "git is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

head -n 1 "$data/sample.txt" >"$tmp/message"
head -n 1 "$data/sample.utf8.txt" >"$tmp/expected"
cmp -s "$tmp/message" "$tmp/expected" && fail "the sample's first line is plain ASCII"
cd "$tmp"
git init -q repo
cd repo
git config user.name "Test" && git config user.email "test@example.invalid"
git config i18n.commitEncoding MS-CP949
echo x >file && git add file
git commit -q -F "$tmp/message"
git cat-file commit HEAD | grep -qx 'encoding MS-CP949' || fail "no encoding header"
GCONV_PATH=$gconv git log -1 --encoding=UTF-8 --format=%B >"$tmp/shown"
# %B ends with the message's newline and one more.
printf '\n' >>"$tmp/expected"
cmp "$tmp/shown" "$tmp/expected" || fail "git showed: $(cat "$tmp/shown")"
# Without the module the C library cannot convert, and git shows the raw
# bytes: the conversion above was ours.
env -u GCONV_PATH git log -1 --encoding=UTF-8 --format=%B >"$tmp/raw"
cmp -s "$tmp/raw" "$tmp/expected" && fail "git converted without the module"
echo "ok: git log --encoding=UTF-8"
