#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang, address and undefined-behaviour
# sanitizers, and runs each on its corpus (tests/fuzz/corpus/<name>/) for SECONDS (default 5).
# New inputs go to a scratch directory, so the kept corpora change only by hand.
#   bash tools/fuzz.sh [SECONDS [JOBS]]   JOBS targets run side by side (default 1)
set -euo pipefail
seconds=${1:-5}
jobs=${2:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
CXX=clang++ cmake -S . -B build-fuzz -DZYN_FUZZ=ON -DZYN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
# An undefined-behaviour report is a finding like any other: the run stops there.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Targets may work in a directory of their own: the input that fails is kept by absolute path.
mkdir -p "$here/build-fuzz/artifacts"

run_target() {  # run_target TARGET: one line of verdict, the log's tail on failure
  local target=$1 name=${1%_fuzz} corpus binary
  mkdir -p "$scratch/$name"
  corpus=$here/tests/fuzz/corpus/$name
  [ -d "$corpus" ] || corpus=
  binary=$(find build-fuzz -type f -name "$target" -perm -u+x | head -n 1)
  if "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$here/build-fuzz/artifacts/$name-" \
       "$scratch/$name" $corpus >"$scratch/$name.log" 2>&1; then
    echo "fuzz $target: clean for ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $target: FAILED (input kept in build-fuzz/artifacts/)"; tail -n 40 "$scratch/$name.log"
    return 1
  fi
}

status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
