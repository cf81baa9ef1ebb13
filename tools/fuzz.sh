#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang, address and undefined-behaviour
# sanitizers, and runs each on its corpus (tests/fuzz/corpus/<name>/) for SECONDS (default 5).
# New inputs go to a scratch directory, so the kept corpora change only by hand.
set -euo pipefail
seconds=${1:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
CXX=clang++ cmake -S . -B build-fuzz -DZYN_FUZZ=ON -DZYN_BENCH=OFF -DZYN_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
# An undefined-behaviour report is a finding like any other: the run stops there.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  mkdir -p "$scratch/$name"
  corpus=$here/tests/fuzz/corpus/$name
  [ -d "$corpus" ] || corpus=
  binary=$(find build-fuzz -type f -name "$target" -perm -u+x | head -n 1)
  # Targets may work in a directory of their own: the input that fails is kept by absolute path.
  mkdir -p "$here/build-fuzz/artifacts"
  if "$binary" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$here/build-fuzz/artifacts/$name-" \
       "$scratch/$name" $corpus >"$scratch/$name.log" 2>&1; then
    echo "fuzz $target: clean for ${seconds}s"
  else
    echo "fuzz $target: FAILED (input kept in build-fuzz/artifacts/)"; tail -n 40 "$scratch/$name.log"; status=1
  fi
done
exit $status
