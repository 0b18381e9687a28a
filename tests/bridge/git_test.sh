#!/bin/sh
# A real program that converts through iconv(3) without knowing us: git
# with commit messages in MS-CP949, set up as docs/git.md says.
#   git_test.sh GCONV_DIR GCONV_TAKEOVER_DIR DATA_DIR
set -eu
gconv=$1 takeover=$2 data=$3
command -v git >/dev/null 2>&1 || { echo "git is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

head -n 1 "$data/sample.txt" >"$tmp/message"
head -n 1 "$data/sample.utf8.txt" >"$tmp/expected"
cmp -s "$tmp/message" "$tmp/expected" && fail "the sample's first line is plain ASCII"
# How plain `git log` shows the message: indented by four spaces.
sed 's/^/    /' "$tmp/expected" >"$tmp/expected-log"
sed 's/^/    /' "$tmp/message" >"$tmp/raw-log"

# A repository whose commits are written in `encoding`, with one commit of
# the sample's first line; further `git config` settings as arguments.
repo() {
  dir=$tmp/$1 encoding=$2
  shift 2
  git init -q "$dir"
  git -C "$dir" config user.name "Test"
  git -C "$dir" config user.email "test@example.invalid"
  git -C "$dir" config i18n.commitEncoding "$encoding"
  for setting in "$@"; do git -C "$dir" config "${setting%%=*}" "${setting#*=}"; done
  echo x >"$dir/file"
  git -C "$dir" add file
  git -C "$dir" commit -q -F "$tmp/message"
  git -C "$dir" cat-file commit HEAD | grep -qx "encoding $encoding" ||
    fail "$1: no encoding header $encoding"
}

# Plain `git log` in `dir` shows the message as the file `want` has it
# (lines 5 on: after commit, author, date and a blank line).
log_shows() {
  dir=$1 want=$2
  shift 2
  env "$@" git -C "$dir" log >"$tmp/log" || fail "git log in $dir failed"
  sed -n '5,$p' "$tmp/log" >"$tmp/log-message"
  cmp -s "$tmp/log-message" "$want" || fail "git log in $dir showed: $(cat "$tmp/log")"
}

# With the module on GCONV_PATH and commits in MS-CP949.
repo ms MS-CP949
GCONV_PATH=$gconv git -C "$tmp/ms" log -1 --encoding=UTF-8 --format=%B >"$tmp/shown"
printf '\n' | cat "$tmp/expected" - | cmp -s - "$tmp/shown" ||
  fail "git showed: $(cat "$tmp/shown")"
# Without the module the C library cannot convert, and git shows the raw
# bytes: the conversion above was ours.
env -u GCONV_PATH git -C "$tmp/ms" log -1 --encoding=UTF-8 --format=%B >"$tmp/raw"
printf '\n' | cat "$tmp/expected" - | cmp -s - "$tmp/raw" && fail "git converted without the module"
# Plain `git log` shows a commit in the repository's commit encoding, raw
# CP949, unless the log output encoding is set.
log_shows "$tmp/ms" "$tmp/raw-log" GCONV_PATH="$gconv"
git -C "$tmp/ms" config i18n.logOutputEncoding UTF-8
log_shows "$tmp/ms" "$tmp/expected-log" GCONV_PATH="$gconv"

# The name every C library reads: CP949, with the takeover configuration
# here so that our converter reads it.  The repository reads the same
# elsewhere, through the C library's own CP949.
repo cp CP949 i18n.logOutputEncoding=UTF-8
log_shows "$tmp/cp" "$tmp/expected-log" GCONV_PATH="$takeover"
log_shows "$tmp/cp" "$tmp/expected-log" -u GCONV_PATH
# The takeover is what makes CP949 ours (WINDOWS-949): C9A1, a user-defined
# row that the C library's own CP949 refuses, is U+E000 through it.
[ "$(printf '\311\241' | GCONV_PATH=$takeover iconv -f CP949 -t UTF-8 2>/dev/null)" = "$(printf '\356\200\200')" ] ||
  fail "CP949 under the takeover configuration is not our converter"
printf '\311\241' | env -u GCONV_PATH iconv -f CP949 -t UTF-8 >/dev/null 2>&1 &&
  fail "the C library's own CP949 reads C9A1"
echo "ok: git log, plain and converted, with MS-CP949 and with CP949 under the takeover"
