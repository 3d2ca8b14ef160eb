#!/usr/bin/env bash
# Configures and builds the three trees below build/: host (native tools and
# benchmarks), san (native readers under sanitizers, fuzzers) and win (the saver
# and its Windows tests). Runs the set-up first unless TARNVEL_SKIP_SETUP=1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNVEL_BUILD_DIR:-$here/build}
[ "${TARNVEL_SKIP_SETUP:-0}" = 1 ] || "$here/tools/setup.sh"
cache_root=${TARNVEL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnvel-deps}
deps=$(cat "$cache_root/current.path")
jobs=${TARNVEL_JOBS:-$(nproc)}

configure() { # dir args...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}
configure "$build/host" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build/host" -j "$jobs"
configure "$build/san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVEL_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build/san" -j "$jobs"
configure "$build/win" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw64.cmake" -DCMAKE_PREFIX_PATH="$deps" \
  -DTARNVEL_HOST_TOOLS="$build/host/bin"
cmake --build "$build/win" -j "$jobs"
