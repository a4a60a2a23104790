#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, writes their seed corpora with the
# project's own writers, and fuzzes for a while: the stream fuzzer (whole
# streams through the downloader, reader and player services) and the media
# fuzzer (pictures, GIF movies, WAVE sounds and pixel blocks), each for the
# given time; on request (glyph) the glyph outline fuzzer (native outline
# buffers through the conversion, flattening and bridging). Warnings do not
# stop this build: the gcc builds of check.sh hold the warning rule; clang
# warns of more.
#   scripts/fuzz.sh [seconds] [stream|media|glyph]   (default 60 each, stream and media; 0 runs until stopped)
# New inputs go to build-fuzz/corpus and build-fuzz/media-corpus; a crash is
# saved as build-fuzz/crash-* (replay it with the fuzzer that found it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
which=${2:-both}
jobs=${QV_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=OFF \
  -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target stream_fuzzer media_fuzzer glyph_outline_fuzzer stream_fuzzer_seeds -j"$jobs"

args=(-max_len=1048576 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/)
if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); fi
run() {
  local fuzzer=$1 corpus=$2 seeds=$3
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp "build-fuzz/fuzz/$fuzzer" "${args[@]}" "$corpus" "$seeds"
}
if [ "$which" = both ] || [ "$which" = stream ]; then
  run stream_fuzzer build-fuzz/corpus build-fuzz/fuzz/seeds
fi
if [ "$which" = both ] || [ "$which" = media ]; then
  run media_fuzzer build-fuzz/media-corpus build-fuzz/fuzz/media-seeds
fi
if [ "$which" = glyph ]; then
  run glyph_outline_fuzzer build-fuzz/glyph-corpus build-fuzz/glyph-corpus
fi
