#!/usr/bin/env bash
# The Windows check: cross-compiles every portable library and its unit tests with
# mingw-w64 for x86_64 and runs the tests under Wine (headless, in a private prefix);
# builds the libraries for i686, compile and link only. Folders that need this
# machine's own platform (platform/posix, tools) and tests labelled "host" stay out.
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
# Host-only code (platform/, tools/, bench/, their tests and the tests in host/ folders)
# may.
step "no POSIX headers outside platform/"
posix_headers='unistd|pthread|dlfcn|fcntl|dirent|termios|poll|syslog|pwd|grp|semaphore|spawn|sched|strings|libgen|glob|fnmatch|wordexp|regex|iconv|langinfo|netdb|ifaddrs|utime|sys/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|X11/[A-Za-z_]+|GL/glx|mach/[a-z_]+'
if git grep --untracked -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)\.h>" -- \
  '*.h' '*.hpp' '*.cpp' '*.c' ':!platform/' ':!tools/' ':!bench/' ':!tests/platform/' ':!tests/tools/' \
  ':!tests/*/host/' ':!build*/'; then
  echo "POSIX headers outside platform/ (above): the code must build for Windows too" >&2
  exit 1
fi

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
ctest --test-dir "$out/x86_64" -j"$jobs" -LE '_host$|_gl$' --timeout 300 --output-on-failure \
  --no-tests=error

# No 32-bit Wine here: the test programs are linked (every symbol resolved) but not
# run, and "true" stands in for Wine at discovery.
step "i686: build the libraries and link the tests (not run)"
configure i686 -DCMAKE_CROSSCOMPILING_EMULATOR=true
cmake --build "$out/i686" -j"$jobs"

step "done"
if [ -n "$pending" ]; then
  echo "NOTE: not built for Windows yet (outside libraries missing there): $pending"
fi
