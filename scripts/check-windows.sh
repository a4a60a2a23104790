#!/usr/bin/env bash
# The Windows check: cross-compiles every portable library and its unit tests with
# mingw-w64 for x86_64 and for i686 (the product's target) and runs the tests of both
# under Wine (headless, in one private win64 prefix; the 32-bit programs through Wine's
# 32-bit loader); then the tests that need windows (label "<suite>_window") in one Xvfb.
# Folders that need this machine's own platform (platform/posix, tools) and tests
# labelled "host" stay out.
# The Windows platform layer (platform/windows) is built here only; its tests
# (tests/windows) write the prefix's own HKEY_CURRENT_USER and delete what they wrote.
#
# Everything lives in build-windows/ (QV_WINDOWS_BUILD overrides): the outside
# libraries per target in deps/, the Wine tree in wine/, the builds in x86_64/ and i686/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD

bash scripts/install-deps.sh

out=${QV_WINDOWS_BUILD:-$repo/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${QV_JOBS:-$(nproc)}
export QV_JOBS=$jobs
wine_root=$out/wine

started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

stop_wine() {
  bash scripts/wine-run.sh "$wine_root" --wineserver -k || true
}
trap stop_wine EXIT
# A stopped run still ends its server.
trap 'exit 130' INT
trap 'exit 143' TERM

# mingw-w64 ships many POSIX headers (unistd.h, pthread.h, sys/stat.h...), so the
# compiler alone would let them through: portable code must not name them at all.
# Host-only code (platform/, tools/, bench/, their tests, the tests in host/ folders and
# the Mac stand-ins with the Mac layer's tests) may.
step "no POSIX headers outside platform/"
posix_headers='unistd|pthread|dlfcn|fcntl|dirent|termios|poll|syslog|pwd|grp|semaphore|spawn|sched|strings|libgen|glob|fnmatch|wordexp|regex|iconv|langinfo|netdb|ifaddrs|utime|sys/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|X11/[A-Za-z_]+|GL/glx|mach/[a-z_]+'
if git grep --untracked -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)\.h>" -- \
  '*.h' '*.hpp' '*.cpp' '*.c' ':!platform/' ':!tools/' ':!bench/' ':!tests/platform/' ':!tests/tools/' \
  ':!tests/*/host/' ':!tests/standin/' ':!tests/mac/' ':!build*/'; then
  echo "POSIX headers outside platform/ (above): the code must build for Windows too" >&2
  exit 1
fi

# The example streams the plug-in's tests play under Wine, written by this machine's build
# of the command-line player's examples (build/ as scripts/check.sh makes it, or
# QV_NATIVE_BUILD).
step "the example stream from the native build"
native=${QV_NATIVE_BUILD:-$repo/build}
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON >/dev/null
fi
cmake --build "$native" -j"$jobs" --target qv_example_fixture
native=$(cd "$native" && pwd)
export QV_EXAMPLE_STREAM="Z:$native/fixtures/example.qvx"
export QV_INPUT_EXAMPLE_STREAM="Z:$native/fixtures/input-example.qvx"

for arch in x86_64 i686; do
  step "outside libraries for $arch"
  bash scripts/build-windows-deps.sh "$arch" "$out/deps"
done

# The prefix is made once and kept; a persistent server spares each test its start-up.
step "Wine prefix"
stop_wine # a server an interrupted run may have left
bash scripts/wine-run.sh "$wine_root" cmd /c exit 0 >/dev/null
# The server of that first run ends a few seconds after it; then the lasting one starts.
bash scripts/wine-run.sh "$wine_root" --wineserver -w || true
bash scripts/wine-run.sh "$wine_root" --wineserver -p
# One program first brings up Wine's own services, before many start at once.
bash scripts/wine-run.sh "$wine_root" cmd /c exit 0 >/dev/null

# Portable folders whose outside libraries are not yet built for Windows (none now).
# Every other folder must build; remove a name here once
# scripts/build-windows-deps.sh provides what it needs.
pending=""

configure() {
  local arch=$1
  shift
  cmake -S . -B "$out/$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DQV_WINDOWS_PREFIX="$out/deps/$arch/prefix" -DQV_WINE_ROOT="$wine_root" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON -DQV_BUILD_BENCH=OFF \
    -DQV_WINDOWS_PENDING="$pending" "$@" >/dev/null
}

# Every portable folder that has a CMakeLists.txt takes part: the top-level list decides.
step "x86_64: build the libraries and the tests"
configure x86_64
cmake --build "$out/x86_64" -j"$jobs"

step "x86_64: run the tests under Wine"
ctest --test-dir "$out/x86_64" -j"$jobs" -LE '_host$|_gl$|_window$' --timeout 300 \
  --output-on-failure --no-tests=error

step "i686: build the libraries and the tests"
# A tree configured when these tests were only linked keeps "true" as its emulator.
configure i686 -UCMAKE_CROSSCOMPILING_EMULATOR
cmake --build "$out/i686" -j"$jobs"

step "i686: run the tests under Wine"
ctest --test-dir "$out/i686" -j"$jobs" -LE '_host$|_gl$|_window$' --timeout 300 \
  --output-on-failure --no-tests=error

# Window tests need an X server: one Xvfb for both targets. The server started headless
# knows no display, so it ends first, and again before the Xvfb goes.
step "window tests in Xvfb"
stop_wine
xvfb_log=$out/xvfb.log
display=""
for n in $(seq 90 99); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$xvfb_log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xvfb_pid" 2>/dev/null || true
done
[ -n "$display" ] || { cat "$xvfb_log" >&2; echo "Xvfb did not start" >&2; exit 1; }
stop_xvfb() {
  stop_wine
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap stop_xvfb EXIT
export QV_WINE_DISPLAY=$display
bash scripts/wine-run.sh "$wine_root" --wineserver -p
# One at a time: message boxes of two processes on one display take the activation
# from each other, and a box that is never activated is never answered.
for arch in x86_64 i686; do
  ctest --test-dir "$out/$arch" -j1 -L '_window$' --timeout 300 --output-on-failure
done
stop_xvfb
trap stop_wine EXIT

step "done"
if [ -n "$pending" ]; then
  echo "NOTE: not built for Windows yet (outside libraries missing there): $pending"
fi
