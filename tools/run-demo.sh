#!/usr/bin/env bash
# Runs zyn-menu in local mode on the demo board built into BUILD/demo.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/$build/menu/zyn-menu"
board="$here/$build/demo/board"
work="$here/$build/demo/node1"
mkdir -p "$work"
if [ -d "$board" ]; then
  cp "$board/EXITINFO.BBS" "$work/EXITINFO.BBS" 2>/dev/null || true
  export RA="$board"
fi
cd "$work"
exec "$bin" /L /N1
