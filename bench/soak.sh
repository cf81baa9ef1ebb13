#!/usr/bin/env bash
# Soak run by hand: 20 zyn-menu nodes with scripted telnet callers on the demo board.
#   bash bench/soak.sh [SECONDS]   (default 600; bench/soak.py --help for the rest)
# Builds a Release tree in build-release first (BUILD=DIR to use another).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build-release}
seconds=${1:-600}
shift || true
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZYN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zyn-menu zyn-fixture >/dev/null
exec python3 "$here/bench/soak.py" --build "$build" --seconds "$seconds" "$@"
