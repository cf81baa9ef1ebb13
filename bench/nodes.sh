#!/usr/bin/env bash
# Benchmarks of real zyn-menu nodes on the demo board (see bench/nodes.py for what each measures):
#   bash bench/nodes.sh scale [--nodes 1,10,50,200] [--seconds 30]
#   bash bench/nodes.sh respond [--keys 1000] [--changes 1000] [--busy 50]
#   bash bench/nodes.sh wire
#   bash bench/nodes.sh idle [--seconds 20]
#   bash bench/nodes.sh door [--keys 1000] [--seconds 20]
# Builds a Release tree in build-release first (BUILD=DIR to use another).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build-release}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZYN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zyn-menu zyn-fixture >/dev/null
ulimit -n 4096 2>/dev/null || true
exec python3 "$here/bench/nodes.py" --build "$build" "$@"
