#!/usr/bin/env bash
# Builds the outside libraries the portable code links, for one Windows target,
# into <root>/<arch>/prefix:
#   libjpeg-turbo, oneTBB, FreeType, libpng and giflib from their Debian source
#   packages (static libraries),
#   GoogleTest from the sources Debian's googletest package installs.
# zlib comes ready built from Debian's libz-mingw-w64-dev (the toolchain finds it).
#
#   scripts/build-windows-deps.sh x86_64|i686 <root>
#
# Each library leaves a stamp naming what it was built from; a second run with the
# same recipe does nothing, not even a network look-up.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD

arch=${1:?usage: build-windows-deps.sh x86_64|i686 <root>}
root=${2:?usage: build-windows-deps.sh x86_64|i686 <root>}
case "$arch" in x86_64 | i686) ;; *) echo "unknown Windows target: $arch" >&2; exit 2 ;; esac
mkdir -p "$root"
root=$(cd "$root" && pwd)
toolchain=$repo/cmake/toolchains/mingw-w64-$arch.cmake
prefix=$root/$arch/prefix
jobs=${QV_JOBS:-$(nproc)}

# What a build depends on: this script, the toolchain files and the source package.
recipe_key() {
  cat "${BASH_SOURCE[0]}" "$toolchain" "$repo/cmake/toolchains/mingw-w64-common.cmake" | sha256sum | cut -c1-16
}
key=$(recipe_key)

is_built() { [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "$key" ]; }
mark_built() { echo "$key" >"$prefix/.stamp-$1"; }

# apt-get source needs deb-src lines; the machine's sources list may have only deb ones.
ensure_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "adding deb-src lines for $suite" >&2
  $sudo tee /etc/apt/sources.list.d/qv-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
}

# Unpacks (with Debian's patches) the source package into <root>/src once; prints its folder.
fetch_source() {
  local pkg=$1 dir
  mkdir -p "$root/src"
  dir=$(find "$root/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    ensure_deb_src
    (cd "$root/src" && apt-get source -qq "$pkg" >"$root/src/$pkg.log" 2>&1) || {
      cat "$root/src/$pkg.log" >&2
      echo "apt-get source $pkg failed" >&2
      exit 1
    }
    dir=$(find "$root/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "no unpacked source for $pkg" >&2; exit 1; }
  echo "$dir"
}

# cmake_build <name> <source dir> <cmake options...>: configures, builds and installs
# quietly; shows the log only on failure.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local bdir=$root/$arch/build/$name log=$root/$arch/build/$name.log
  rm -rf "$bdir"
  mkdir -p "$bdir"
  echo "building $name for $arch"
  if ! {
    cmake -S "$src" -B "$bdir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
      cmake --build "$bdir" -j"$jobs" &&
      cmake --install "$bdir"
  } >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "building $name for $arch failed; whole log: $log" >&2
    exit 1
  fi
}

mkdir -p "$prefix"

if ! is_built libjpeg-turbo; then
  src=$(fetch_source libjpeg-turbo)
  # Static only: the plug-in carries its own copy. nasm builds the SIMD paths.
  cmake_build libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
  mark_built libjpeg-turbo
fi

if ! is_built onetbb; then
  src=$(fetch_source onetbb)
  # TBB_STRICT=OFF: the sources give warnings under mingw-w64 that its strict mode
  # turns into errors. The toolchain names the processor (i686 needs it said).
  cmake_build onetbb "$src" -DTBB_STRICT=OFF -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBB_ENABLE_IPO=OFF -DCMAKE_SYSTEM_PROCESSOR="$arch"
  mark_built onetbb
fi

if ! is_built freetype; then
  src=$(fetch_source freetype)
  # The outline and bitmap engine without colour or shaped fonts. Its gzip support
  # uses the toolchain's zlib: FreeType's own copy leaves some zlib symbols global,
  # and a program that also links zlib would then mix the two.
  cmake_build freetype "$src" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE \
    -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
  mark_built freetype
fi

if ! is_built libpng; then
  src=$(fetch_source libpng1.6)
  # zlib is the toolchain's (libz-mingw-w64-dev).
  cmake_build libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  mark_built libpng
fi

if ! is_built giflib; then
  src=$(fetch_source giflib)
  # Its own build is a POSIX Makefile: the library's sources get a small CMake project.
  project=$root/$arch/giflib-project
  mkdir -p "$project"
  cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(giflib C)
set(s ${GIFLIB_SOURCE})
add_library(gif STATIC ${s}/dgif_lib.c ${s}/egif_lib.c ${s}/gifalloc.c ${s}/gif_err.c ${s}/gif_font.c
  ${s}/gif_hash.c ${s}/openbsd-reallocarray.c ${s}/quantize.c)
target_include_directories(gif PRIVATE ${s})
install(TARGETS gif ARCHIVE DESTINATION lib)
install(FILES ${s}/gif_lib.h DESTINATION include)
EOF
  cmake_build giflib "$project" -DGIFLIB_SOURCE="$src"
  mark_built giflib
fi

if ! is_built googletest; then
  [ -f /usr/src/googletest/CMakeLists.txt ] || {
    echo "/usr/src/googletest is missing: install the googletest package" >&2
    exit 1
  }
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  mark_built googletest
fi
