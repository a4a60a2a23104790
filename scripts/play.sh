#!/usr/bin/env bash
# Installs the dependencies, builds the command-line player and plays a stream:
# the file given, or the built-in example. Options after the file go to the player
# (--frames N, --seconds S, --chunk BYTES, --png FILE, --at SECONDS, --every N, --size WxH).
# Paths are taken relative to the directory the script was started from.
set -euo pipefail
start="$PWD"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo="$PWD"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target qvplay
cd "$start"
exec "$repo/build/tools/qvplay" "$@"
