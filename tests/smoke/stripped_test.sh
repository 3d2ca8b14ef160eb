#!/usr/bin/env bash
# The shipped saver carries no symbols or debug information and names the
# separate file that holds them, which sits beside it.
set -euo pipefail
objdump=$1
scr=$2
fail=0
sections=$("$objdump" -h "$scr")
if grep -qE ' \.debug_' <<<"$sections"; then echo "FAIL: $scr carries debug sections"; fail=1; fi
if [ "$("$objdump" -t "$scr" | grep -c '^\[')" != 0 ]; then echo "FAIL: $scr carries symbols"; fail=1; fi
# The link section: the file name, a NUL, padding and a CRC (hex words of the dump).
link=$("$objdump" -s -j .gnu_debuglink "$scr" 2>/dev/null |
  awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/ && length($i) <= 8) printf "%s", $i }' ||
  true)
name=$(printf 'Tarnvel3D.scr.debug' | od -An -tx1 | tr -d ' \n')00
case "$link" in
  "$name"*) ;;
  *) echo "FAIL: no link to Tarnvel3D.scr.debug (got '$link')"; fail=1 ;;
esac
debug="$(dirname "$scr")/Tarnvel3D.scr.debug"
if ! "$objdump" -h "$debug" 2>/dev/null | grep -q ' \.debug_info'; then echo "FAIL: $debug holds no debug information"; fail=1; fi
[ $fail -eq 0 ] && echo "stripped: ok"
exit $fail
