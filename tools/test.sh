#!/usr/bin/env bash
# Set-up, build and every test: the native tests under sanitizers (with bounded
# fuzzing) and the Windows tests under Wine in a session of their own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNVEL_BUILD_DIR:-$here/build}
"$here/tools/build.sh"
jobs=${TARNVEL_TEST_JOBS:-$(nproc)}
status=0
ctest --test-dir "$build/san" -j "$jobs" -LE bench --output-on-failure || status=1
ctest --test-dir "$build/win" -j "$jobs" -LE bench --output-on-failure || status=1
exit $status
