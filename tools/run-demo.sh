#!/usr/bin/env bash
# Runs zyn-menu on the demo board that the build writes into BUILD/demo:
#   tools/run-demo.sh [BUILD]                           local mode on this terminal
#   tools/run-demo.sh [BUILD] --telnet [ADDR:]PORT [--cp437]
#                                                       one telnet caller at 33600 bps; this terminal
#                                                       is the sysop's console meanwhile
# RA points at the board, and the session runs in a node directory beside it with a fresh copy of
# the caller's EXITINFO.BBS, so every run starts the same call. A telnet caller's terminal is taken
# to speak UTF-8 (as a Linux terminal does); --cp437 sends code page 437 for a BBS terminal.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=build
telnet=
charset=:utf8
while [ $# -gt 0 ]; do
  case $1 in
    --telnet) telnet=${2:?--telnet needs a port, or an address and a port}; shift 2 ;;
    --cp437) charset=; shift ;;
    -*) echo "run-demo: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
case $build in /*) ;; *) build="$here/$build" ;; esac
bin="$build/menu/zyn-menu"
if [ -n "$telnet" ]; then
  board="$build/demo/remote"
  work="$build/demo/remote-node1"
else
  board="$build/demo/board"
  work="$build/demo/node1"
fi
if [ ! -x "$bin" ] || [ ! -f "$board/CONFIG.RA" ]; then
  echo "run-demo: no program or demo board in $build; build first (cmake --build $build --target zyn-menu demo_board)" >&2
  exit 1
fi
mkdir -p "$work"
cp "$board/EXITINFO.BBS" "$work/EXITINFO.BBS"
export RA="$board"
cd "$work"
if [ -z "$telnet" ]; then
  exec "$bin" /L /N1
fi
case $telnet in *:*) address=${telnet%:*} port=${telnet##*:} ;; *) address=127.0.0.1 port=$telnet ;; esac
echo "Waiting for one telnet caller on $address port $port: telnet $address $port" >&2
export ZYN_COM1="listen:$telnet$charset"
exec "$bin" /B33600 /P1 /N1
