#!/usr/bin/env bash
# ThreadSanitizer over the ray tracer's parallel loops. The task-pool library is
# built from its Debian source with ThreadSanitizer first: an uninstrumented one
# hides its own synchronisation, so that every hand-over between a loop's bodies
# and the thread that merges after it would read as a race. Then the ray
# tracer's tests are built with ThreadSanitizer against it and run.
#
#   scripts/tsan-raytracer.sh        (in build-tsan/, or QV_TSAN_BUILD)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
out=${QV_TSAN_BUILD:-$repo/build-tsan}
jobs=${QV_JOBS:-4}
mkdir -p "$out/src"
out=$(cd "$out" && pwd)

# The Windows check's unpacked source serves when it is there.
src=$(find "$out/src" "$repo/build-windows/deps/src" -maxdepth 1 -type d -name 'onetbb-[0-9]*' 2>/dev/null |
  head -n1 || true)
if [ -z "$src" ]; then
  (cd "$out/src" && apt-get source -qq onetbb)
  src=$(find "$out/src" -maxdepth 1 -type d -name 'onetbb-[0-9]*' | head -n1)
fi
tbb=$out/tbb/prefix
if [ ! -f "$tbb/lib/libtbb.so" ]; then
  cmake -S "$src" -B "$out/tbb/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBB_SANITIZE=thread \
    -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF -DCMAKE_INSTALL_PREFIX="$tbb" >/dev/null
  cmake --build "$out/tbb/build" -j"$jobs"
  cmake --install "$out/tbb/build" >/dev/null
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out/build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON -DQV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DTBB_DIR="$tbb/lib/cmake/TBB" >/dev/null
cmake --build "$out/build" -j"$jobs" --target raytracer_tests
LD_LIBRARY_PATH="$tbb/lib" TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$out/build/tests/raytracer_tests"
