#!/usr/bin/env bash
# Proves that two builds convert identically: every module file, the host
# library for each module's pair and every direction of the C library
# bridge run the same random cases in both builds, and every case's digest
# of what it observed (results, errno, pointer positions, counts left,
# output bytes, the handle's record) must match.  See docs/compare_builds.md.
#
#   tools/compare_builds.sh [options] OLD_BUILD_DIR NEW_BUILD_DIR [CASES]
#
#   --common        compare only the modules and bridge directions both
#                   builds have
#   --only REGEX    compare only the conversions whose line matches (e.g.
#                   'module', 'host .*UTF-8', 'iconv gconv UTF-16 ')
#   --seed N        the seed of the cases (default 1)
#   --digest PROG   the digest program (default: NEW's icv_stream_digest)
#   -j N            conversions run at once (default: min(nproc, 6))
#
# Exit status: 0 identical, 1 a difference (the first one is shown, with
# the commands that run that case again with a trace), 2 a usage or run
# error.
set -euo pipefail

common=0 only="" seed=1 digest="" jobs=$(nproc)
((jobs <= 6)) || jobs=6
while [ $# -gt 0 ]; do
  case "$1" in
    --common) common=1; shift ;;
    --only) only=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --digest) digest=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -*) echo "compare_builds: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd) cases=${3:-1000}
digest=${digest:-$new/tools/compare_builds/icv_stream_digest}
[ -x "$digest" ] || { echo "compare_builds: no digest program $digest (build icv_stream_digest, or --digest)" >&2; exit 2; }
digest=$(cd "$(dirname "$digest")" && pwd)/$(basename "$digest")

# --- What to compare: the same set in both builds. -------------------------

modules_of() { (cd "$1/lib/iconv" 2>/dev/null && ls -- *%*.so 2>/dev/null) | sort; }

# The directions of a bridge configuration, one "FROM TO" a line.  The pivot
# form stands for the C library's own forms that its steps chain through it.
bridge_directions() {
  local conf=$1/gconv-modules
  [ -f "$conf" ] || return 0
  awk '
    function bare(n) { sub(/\/+$/, "", n); return n }
    $1 == "module" {
      f = bare($2); t = bare($3)
      if (t == "INTERNAL") { print f, "UCS-4BE"; print f, "UTF-16"; print f, "WCHAR_T" }
      else if (f == "INTERNAL") {
        split("UTF-8 UTF-16 UTF-16LE UTF-16BE UCS-4LE UCS-4BE UCS-2 WCHAR_T", u, " ")
        for (i in u) print u[i], t
      } else print f, t
    }
    # An alias is read as what it names (NAME=INPUT-FORM).
    $1 == "alias" { a = bare($2); b = bare($3); print a "=" b, "UTF-8"; print "UTF-8", a }
  ' "$conf" | sort -u
}

same_set() { # what, old list, new list
  if [ "$2" != "$3" ]; then
    if [ "$common" = 1 ]; then
      comm -3 <(echo "$2") <(echo "$3") | tr -d '\t' | sed 's/^/compare_builds: not in both, skipped: /' >&2
      return 0
    fi
    echo "compare_builds: the builds differ in their $1:" >&2
    diff <(echo "$2") <(echo "$3") | sed -n 's/^</  only in OLD:/p; s/^>/  only in NEW:/p' >&2
    exit 1
  fi
}

old_mods=$(modules_of "$old") new_mods=$(modules_of "$new")
[ -n "$new_mods" ] || { echo "compare_builds: no modules in $new/lib/iconv" >&2; exit 2; }
same_set modules "$old_mods" "$new_mods"
mods=$(comm -12 <(echo "$old_mods") <(echo "$new_mods"))

host=0
if [ -e "$old/lib/libicvhost.so.1" ] || [ -e "$new/lib/libicvhost.so.1" ]; then
  [ -e "$old/lib/libicvhost.so.1" ] && [ -e "$new/lib/libicvhost.so.1" ] ||
    { echo "compare_builds: only one build has lib/libicvhost.so.1" >&2; exit 1; }
  host=1
fi

# Each conversion: "kind gconv-subdir FROM TO WHERE-under-the-build".
list=$(mktemp -d)
trap '[ -n "${KEEP_LIST:-}" ] || rm -rf "$list"' EXIT
: >"$list/conversions"
for m in $mods; do
  pair=${m%.so} from=${m%%%*} to=${pair#*%}
  echo "module - $from $to lib/iconv/$m" >>"$list/conversions"
  [ "$host" = 0 ] || echo "host - $from $to lib" >>"$list/conversions"
done
# The test builds of modules whose transliteration library is one of the
# tests' own (the installed path names none on most machines), when both
# builds have them.
untested=""
for d in "$new"/tests/modules-*/; do
  d=${d#"$new"/} d=${d%/}
  [ -d "$new/$d" ] || continue
  [ -d "$old/$d" ] || { untested+=" $d"; continue; }
  for m in $(cd "$new/$d" && ls -- *%*.so); do
    pair=${m%.so}
    [ -e "$old/$d/$m" ] && echo "module - ${m%%%*} ${pair#*%} $d/$m" >>"$list/conversions"
  done
done
[ -z "$untested" ] || echo "compare_builds: in NEW only, not compared:$untested" >&2
# The takeover directory holds no code of its own (a link to the same
# bridge), so it is compared when both builds have it, and only for the
# names it adds.
declare -A seen
for g in gconv gconv-takeover; do
  if [ "$g" = gconv-takeover ] && { [ ! -d "$old/$g" ] || [ ! -d "$new/$g" ]; }; then
    [ ! -d "$old/$g" ] && [ ! -d "$new/$g" ] || echo "compare_builds: $g in one build only, not compared" >&2
    continue
  fi
  dirs_old=$(bridge_directions "$old/$g") dirs_new=$(bridge_directions "$new/$g")
  same_set "bridge directions ($g)" "$dirs_old" "$dirs_new"
  while read -r from to; do
    [ -n "$from" ] && [ -z "${seen["$from $to"]:-}" ] || continue
    seen["$from $to"]=1
    echo "iconv $g $from $to $g" >>"$list/conversions"
  done < <(comm -12 <(echo "$dirs_old") <(echo "$dirs_new"))
done
if [ -n "$only" ]; then
  grep -E -- "$only" "$list/conversions" >"$list/chosen" || true
  mv "$list/chosen" "$list/conversions"
  [ -s "$list/conversions" ] || { echo "compare_builds: no conversion matches $only" >&2; exit 2; }
fi
mapfile -t conversions <"$list/conversions"

# --- Running them. -------------------------------------------------------

# command BUILD N [ARGS]: the command line of conversion N in BUILD, into
# the array cmd; run BUILD N [ARGS] runs it.
command_of() {
  local build=$1 n=$2 kind g from to where
  read -r kind g from to where <<<"${conversions[n - 1]}"
  local dir=${!build} env=(env -u ICV_MODULE_PATH -u GCONV_PATH LC_ALL=C)
  case "$kind" in
    host) env+=("ICV_MODULE_PATH=$dir/lib/iconv") ;;
    iconv) env+=("GCONV_PATH=$dir/$g") ;;
  esac
  cmd=("${env[@]}" "$digest" "$kind" "$dir/$where" "$from" "$to" "$seed" "${@:3}")
}
run() {
  local cmd
  command_of "$@"
  "${cmd[@]}"
}

# batch BUILD N...: conversions N... (of one kind and environment) in one
# digest process, which writes $list/N.BUILD and its exit status beside it.
batch() {
  local build=$1 kind g from to where n
  shift
  local dir=${!build} env=(env -u ICV_MODULE_PATH -u GCONV_PATH LC_ALL=C)
  read -r kind g _ <<<"${conversions[$1 - 1]}"
  case "$kind" in
    host) env+=("ICV_MODULE_PATH=$dir/lib/iconv") ;;
    iconv) env+=("GCONV_PATH=$dir/$g") ;;
  esac
  for n in "$@"; do
    read -r kind g from to where <<<"${conversions[n - 1]}"
    printf '%s\t%s\t%s\t%s\t%s\n' "$list/$n.$build" "$kind" "$dir/$where" "$from" "$to"
  done | "${env[@]}" "$digest" --batch "$seed" "$cases" >/dev/null 2>&1 || true
}

# A process per conversion costs more than its cases: they run in batches
# of one kind and environment, the same in both builds.  What a batch leaves
# without a clean exit status (a digest program without batches, a crash,
# a failed run) runs again alone, whose errors then name it.
count=${#conversions[@]}
batch_size=12
start=${EPOCHREALTIME/./} running=0
declare -A pending=() members=()
batches=()
for n in $(seq 1 "$count"); do
  read -r kind g _ <<<"${conversions[n - 1]}"
  key="$kind $g"
  pending[$key]="${pending[$key]:-} $n"
  members[$key]=$((${members[$key]:-0} + 1))
  if [ "${members[$key]}" -ge "$batch_size" ]; then
    batches+=("${pending[$key]}")
    unset "pending[$key]" "members[$key]"
  fi
done
for key in "${!pending[@]}"; do batches+=("${pending[$key]}"); done
for numbers in "${batches[@]}"; do
  for b in old new; do
    # shellcheck disable=SC2086 # the numbers, one word each
    batch $b $numbers &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
done
wait
# A file's whole contents into the variable named by $2, without starting a
# process (a process per file costs more than reading it); the digests and
# exit statuses are lines of text.
slurp() { IFS= read -r -d '' "$2" <"$1" || true; }
for n in $(seq 1 "$count"); do
  for b in old new; do
    rc=""
    [ ! -e "$list/$n.$b.rc" ] || slurp "$list/$n.$b.rc" rc
    [ "$rc" != $'0\n' ] || continue
    (rc=0; run $b "$n" "$cases" >"$list/$n.$b" 2>"$list/$n.$b.err" || rc=$?; echo $rc >"$list/$n.$b.rc") &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
done
wait
elapsed=$(((${EPOCHREALTIME/./} - start) / 10000))
elapsed=$((elapsed / 100)).$(printf %02d $((elapsed % 100)))

# --- Comparing. ----------------------------------------------------------

differing=()
for n in $(seq 1 "$count"); do
  conv=${conversions[n - 1]}
  for b in old new; do
    read -r rc <"$list/$n.$b.rc"
    if [ "$rc" != 0 ]; then
      echo "compare_builds: $conv: the run on the ${b^^} build failed:" >&2
      cat "$list/$n.$b.err" >&2
      exit 2
    fi
  done
  slurp "$list/$n.old" old_digest
  slurp "$list/$n.new" new_digest
  [ "$old_digest" = "$new_digest" ] || differing+=("$n")
done

# The first difference in full: both digest lines, the commands that run
# that case alone with a trace, and where the traces part.
show_first() {
  local n=$1 conv line case_no b cmd
  conv=${conversions[n - 1]}
  line=$(cmp "$list/$n.old" "$list/$n.new" 2>/dev/null | sed -n 's/.* line \([0-9]*\)$/\1/p') || true
  line=${line:-1}
  case_no=$(sed -n "${line}p" "$list/$n.new" "$list/$n.old" | head -1 | cut -d' ' -f1)
  echo "DIFFERENT: $conv (seed $seed), first at case $case_no"
  echo "  OLD: $(sed -n "${line}p" "$list/$n.old")"
  echo "  NEW: $(sed -n "${line}p" "$list/$n.new")"
  echo "  the case again, with a trace of every call:"
  for b in old new; do
    command_of $b "$n" 1 "$case_no" --trace
    echo "    ${b^^}: ${cmd[*]@Q}"
    "${cmd[@]}" >"$list/trace.$b" 2>&1 || true
  done
  diff -u --label OLD --label NEW "$list/trace.old" "$list/trace.new" | head -60 || true
}

if [ ${#differing[@]} -gt 0 ]; then
  show_first "${differing[0]}"
  echo "different in ${#differing[@]} of $count conversions:"
  for n in "${differing[@]}"; do echo "${conversions[n - 1]}" | awk '{ print "  " $1, ($2 == "-" ? "" : $2 " ") $3, $4 }'; done
  exit 1
fi
total=$((count * cases))
echo "identical: $total cases over $count conversions ($(grep -c '^module' "$list/conversions") modules, $(grep -c '^host' "$list/conversions") host library pairs, $(grep -c '^iconv' "$list/conversions") bridge directions), $cases each, seed $seed, ${elapsed}s"
