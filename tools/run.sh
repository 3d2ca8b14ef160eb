#!/usr/bin/env bash
# Set-up, build and run the saver under Wine.
#   tools/run.sh [--mode s|t|c|p] [--seconds N] [--shots DIR] [--every S] [--size WxH] [--virtual]
# With a display (DISPLAY set) the saver runs on it in its own Wine prefix until
# it ends (any key or mouse button, as on Windows). Without one, or with
# --virtual, it runs on a virtual display for N seconds (default 60) and saves a
# screenshot every S seconds (default 5) into DIR (default build/screenshots).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNVEL_BUILD_DIR:-$here/build}
mode=s seconds=60 shots="$build/screenshots" every=5 size=1024x768 virtual=0
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) mode=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --virtual) virtual=1; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
"$here/tools/build.sh"
scr="$build/win/bin/Tarnvel3D.scr"

if [ -n "${DISPLAY:-}" ] && [ $virtual -eq 0 ]; then
  export WINEPREFIX="$build/run-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
  exec wine "$scr" "/$mode"
fi

session="$build/run-session"
"$here/tests/harness/wine-session" start "$session" "$size"
trap '"$here/tests/harness/wine-session" stop "$session"' EXIT
# shellcheck disable=SC1091
. "$session/env"
mkdir -p "$shots"
rm -f "$shots"/shot-*.png
(cd "$session" && wine "$scr" "/$mode" >"$session/saver-output.txt" 2>&1 </dev/null) &
saver=$!
start=$(date +%s); n=0
while [ $(( $(date +%s) - start )) -lt "$seconds" ] && kill -0 $saver 2>/dev/null; do
  sleep "$every"
  n=$((n + 1))
  import -silent -window root "$(printf '%s/shot-%03d.png' "$shots" $n)" 2>/dev/null || true
done
kill $saver 2>/dev/null || true
echo "saver ran $(( $(date +%s) - start )) s; $n screenshots in $shots"
