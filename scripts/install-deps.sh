#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and quiet: when everything is present it only asks dpkg.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libtbb-dev
  libosmesa6-dev libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libpng-dev
  libembree-dev
  libmuparser-dev
  libfcl-dev
  libeigen3-dev
  libgif-dev
  # Boost.Geometry: the planar tests' oracle and the contact benchmark's yardstick.
  libboost-dev
  clang libclang-rt-dev
  # The Windows cross build and its Wine test run (scripts/check-windows.sh).
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  nasm dpkg-dev wine wine64
  # 32-bit Wine for the i686 tests, GL for its programs, and one X server for the window
  # tests (the i386 architecture is added below when missing).
  wine32:i386 libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libosmesa6:i386
  xvfb
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The i386 packages need their architecture known to dpkg before the lists are read.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
