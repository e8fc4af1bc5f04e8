#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own folder and runs each for FUZZ_SECONDS (20) from
# the seed corpus in the repository. Any crash, sanitizer report or broken property fails the step.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-${BUILD_DIR:-$root/build}-fuzz}
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-20}
start=$SECONDS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DFOMEL_FUZZ=ON -DFOMEL_BUILD_TESTS=OFF -DFOMEL_BUILD_BENCH=OFF \
      -DFOMEL_WERROR=ON -DFOMEL_REQUIRE_ALL_TESTS=ON
cmake --build "$build" -j "$jobs" --target fuzz_all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=()
for corpus in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
# All targets at once, one core each; new inputs go to a scratch folder, not into the repository.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  (cd "$work" && exec "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
     -artifact_prefix="$work/$t-" "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1) &
  pids+=($!)
done
fail=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "ok: $t $(grep -o 'number_of_executed_units: [0-9]*' "$work/$t.log" | grep -o '[0-9]*$') executions"
  else
    echo "FAIL: $t"; tail -n 40 "$work/$t.log"; fail=1
  fi
done
echo "fuzz smoke took $((SECONDS - start)) s"
exit $fail
