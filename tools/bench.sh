#!/usr/bin/env bash
# Set-up, build and every benchmark (native ones, then those under Wine); each
# prints its own figures. Benchmarks run one at a time and assert no times.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNVEL_BUILD_DIR:-$here/build}
"$here/tools/build.sh"
ctest --test-dir "$build/host" -L bench -V -j1 "$@" | grep -v -E '^(UpdateCTestConfiguration|Test project|Constructing|Checking test|Parse|Updating|Test command|Environment variables|[0-9]+: Test timeout|test [0-9]+$)' || true
ctest --test-dir "$build/win" -L bench -V -j1 "$@" | grep -v -E '^(UpdateCTestConfiguration|Test project|Constructing|Checking test|Parse|Updating|Test command|Environment variables|[0-9]+: Test timeout|test [0-9]+$)' || true
