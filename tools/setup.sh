#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and cross-builds the
# target libraries into a cache outside the source tree. Idempotent: a second
# run only checks and returns.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${TARNVEL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnvel-deps}
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd=sudo

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev nasm autoconf automake libtool
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools libz-mingw-w64-dev
  wine wine64 xvfb x11-apps x11-utils x11-xserver-utils xdotool
  libgl1-mesa-dri libglx-mesa0 libasound2 libasound2-plugins
  imagemagick unar sox vorbis-tools
  libjpeg-dev libpng-dev zlib1g-dev libogg-dev libvorbis-dev libsquish-dev
  libgtest-dev googletest clang libclang-rt-14-dev
  libfluidsynth-dev fluid-soundfont-gm libfftw3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
apt_updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  apt_updated=1
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages of the target libraries.
src_packages=(libjpeg-turbo libpng1.6 libogg libvorbis libsquish googletest)

have_src_entry() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
if ! have_src_entry; then
  # The source entries mirror the machine's own package sources.
  entries=$("$here/tools/deb-src-entries.sh")
  [ -n "$entries" ] || { echo "setup: no package source of this release to take a deb-src entry from;" \
    "add one to /etc/apt/sources.list.d/ and run again" >&2; exit 1; }
  echo "setup: adding deb-src entries beside the package sources"
  printf '%s\n' "$entries" | $sudo_cmd tee /etc/apt/sources.list.d/tarnvel-src.sources >/dev/null
  $sudo_cmd apt-get update -qq
  apt_updated=1
fi

src_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -n 1
}
versions=""
for p in "${src_packages[@]}"; do
  v=$(src_version "$p")
  if [ -z "$v" ] && [ $apt_updated -eq 0 ]; then
    $sudo_cmd apt-get update -qq; apt_updated=1; v=$(src_version "$p")
  fi
  [ -n "$v" ] || { echo "setup: no source package for $p" >&2; exit 1; }
  versions+="$p=$v;"
done
recipe_hash=$(sha256sum "$here/tools/setup.sh" | sha256sum | cut -c1-12)
key=$(printf '%s%s' "$versions" "$recipe_hash" | sha256sum | cut -c1-16)
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
  echo "setup: target libraries ready in $prefix"
else
  echo "setup: cross-building target libraries into $prefix ($versions)"
  work=$(mktemp -d "$cache_root.work.XXXXXX" 2>/dev/null || { mkdir -p "$cache_root"; mktemp -d "$cache_root/work.XXXXXX"; })
  rm -rf "$prefix"; mkdir -p "$prefix"
  tc="$here/cmake/mingw64.cmake"
  jobs=$(nproc)
  (
    cd "$work"
    for p in "${src_packages[@]}"; do
      apt-get source -qq "$p" >/dev/null 2>&1 || apt-get source "$p"
    done
  )
  srcdir() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }
  cm() { # name srcdir extra-args...
    local name=$1 src=$2; shift 2
    cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 \
      || { cat "$work/$name.log"; exit 1; }
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 \
      && cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 \
      || { tail -n 60 "$work/$name.log"; exit 1; }
    echo "setup:   $name done"
  }
  cm jpeg "$(srcdir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
     -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm -DREQUIRE_SIMD=ON
  cm png "$(srcdir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  cm ogg "$(srcdir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
  cm vorbis "$(srcdir libvorbis)" -DOGG_ROOT="$prefix" -DBUILD_TESTING=OFF
  cm squish "$(srcdir libsquish)" -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_WITH_SSE2=ON \
     -DBUILD_SQUISH_EXTRA=OFF
  cm gtest "$(srcdir googletest)" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  printf '%s\n' "$versions" > "$prefix/.versions"
  touch "$prefix/.complete"
  rm -rf "$work"
  echo "setup: target libraries ready in $prefix"
fi
mkdir -p "$cache_root"
ln -sfn "$prefix" "$cache_root/current"
echo "$prefix" > "$cache_root/current.path"
