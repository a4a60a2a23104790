#!/usr/bin/env bash
# Runs every benchmark program of a build once, with a minimal time, so that a
# benchmark that no longer runs fails the check. The figures are not checked.
#   scripts/run-benchmarks.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build}
dir="$build/bench"
if [ ! -d "$dir" ]; then
  echo "run-benchmarks: no benchmarks in $dir" >&2
  exit 1
fi

failed=()
count=0
for program in "$dir"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  count=$((count + 1))
  log=$(mktemp)
  # A benchmark that skips with an error still exits 0: its report says so.
  if "$program" --benchmark_min_time=0.01 >"$log" 2>&1 && ! grep -q "ERROR OCCURRED" "$log"; then
    echo "benchmark $name: ok"
  else
    echo "benchmark $name: FAILED" >&2
    cat "$log" >&2
    failed+=("$name")
  fi
  rm -f "$log"
done

if [ "$count" -eq 0 ]; then
  echo "run-benchmarks: no benchmark programs in $dir" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-benchmarks: ${#failed[@]} of $count failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-benchmarks: all $count ran"
