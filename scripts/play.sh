#!/usr/bin/env bash
# Installs the dependencies, builds the command-line player and plays a stream:
# the file given, or the built-in example. Options after the file go to the player
# (--frames N, --seconds S, --chunk BYTES).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target qvplay
exec ./build/tools/qvplay "$@"
