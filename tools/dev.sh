#!/usr/bin/env bash
# Set-up and the two everyday commands: `demo` runs the shell on the bundled demo board in local
# mode (`demo --telnet [ADDR:]PORT` for one telnet caller instead), `test` builds everything
# (plain and with the sanitizers), runs the whole test suite, checks the install and the Debian
# package, and gives every fuzz target a short run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

packages=(g++ clang cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
          nlohmann-json3-dev libclang-rt-14-dev telnet socat faketime tzdata lrzsz util-linux
          systemd man-db groff-base dpkg-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}"
    echo "Install them with: sudo apt-get install ${missing[*]}"
    exit 1
  fi
}

build() {  # build DIR [cmake options...] [--target NAME...]
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then targets+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
  done
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

case "${1:-}" in
  demo)
    # Only what the demo runs: the shell and the demo board (the fixture writer builds it).
    install_missing
    build build --target zyn-menu --target demo_board
    shift
    exec bash tools/run-demo.sh build "$@"
    ;;
  test)
    install_missing
    build build
    (cd build && ctest --output-on-failure -j"$(nproc)")
    bash tools/install-check.sh build
    build build-sanitize -DZYN_SANITIZE=ON -DZYN_BENCH=OFF
    (cd build-sanitize && ctest --output-on-failure -j"$(nproc)")
    bash tools/fuzz.sh 5 "$(nproc)"
    ;;
  *)
    echo "usage: tools/dev.sh demo [--telnet [ADDR:]PORT [--cp437]] | test" >&2
    exit 2
    ;;
esac
