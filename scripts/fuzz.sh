#!/usr/bin/env bash
# Builds the stream fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, writes its seed corpus with the
# project's own writer, and fuzzes for a while. Warnings do not stop this build:
# the gcc builds of check.sh hold the warning rule; clang warns of more.
#   scripts/fuzz.sh [seconds]         (default 60; 0 runs until stopped)
# New inputs go to build-fuzz/corpus; a crash is saved as build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
jobs=${QV_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=OFF \
  -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target stream_fuzzer stream_fuzzer_seeds -j"$jobs"

mkdir -p build-fuzz/corpus
args=(-max_len=1048576 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/)
if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/stream_fuzzer "${args[@]}" build-fuzz/corpus build-fuzz/fuzz/seeds
