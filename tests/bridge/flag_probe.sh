#!/bin/sh
# Which steps iconv_open tells of //TRANSLIT and //IGNORE: the reason the
# bridge's encoding steps all read the C library's internal form.  The
# probe module takes the place of an encoding step, once as a direct step
# from UTF-16LE and once after the C library's step from UTF-8 to its
# internal form; it writes '0' + the flags it got (2 //IGNORE, 8
# //TRANSLIT).
#   flag_probe.sh PROBE_DIR
set -eu
dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
got() { printf 'A\000' | GCONV_PATH=$dir iconv -f "$1" -t "$2"; }
# The internal form's reader is told of both.
[ "$(got UTF-8 PROBE//TRANSLIT)" = 8 ] || fail "the step from INTERNAL: $(got UTF-8 PROBE//TRANSLIT)"
[ "$(got UTF-8 PROBE//IGNORE)" = 2 ] || fail "the step from INTERNAL, //IGNORE"
# A direct step is told of //IGNORE only.
[ "$(got UTF-16LE PROBE//IGNORE)" = 2 ] || fail "the direct step, //IGNORE"
[ "$(got UTF-16LE PROBE//TRANSLIT)" = 0 ] || fail "the direct step is told of //TRANSLIT now: the bridge could have direct encoding steps"
echo "ok: //TRANSLIT reaches only the step from the internal form"
