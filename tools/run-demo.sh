#!/usr/bin/env bash
# Runs zyn-menu in local mode on the demo board that the build writes into BUILD/demo/board:
# RA points at the board, and the session runs in BUILD/demo/node1 with a fresh copy of the demo
# caller's EXITINFO.BBS, so every run starts the same call.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$here/$build" ;; esac
bin="$build/menu/zyn-menu"
board="$build/demo/board"
work="$build/demo/node1"
if [ ! -x "$bin" ] || [ ! -f "$board/CONFIG.RA" ]; then
  echo "run-demo: no program or demo board in $build; build first (cmake --build $build)" >&2
  exit 1
fi
mkdir -p "$work"
cp "$board/EXITINFO.BBS" "$work/EXITINFO.BBS"
export RA="$board"
cd "$work"
exec "$bin" /L /N1
