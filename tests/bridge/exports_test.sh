#!/bin/sh
# The module exports exactly the three functions the C library looks up and
# needs nothing but the C library.
set -eu
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "gconv gconv_end gconv_init " ] || { echo "exports: $exports" >&2; exit 1; }
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || { echo "needs: $needed" >&2; exit 1; }
echo "ok: exports and needs"
