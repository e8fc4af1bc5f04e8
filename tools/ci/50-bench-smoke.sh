#!/usr/bin/env bash
# Smoke run of the web-view benchmarks: short runs that show both still measure what they claim
# (every call answered with the right answer and seen once natively, the stream's file equal to
# what was sent, every program reporting its load). The figures printed are informational;
# nothing here fails on a ratio.
# A build that requires every suite (FOMEL_REQUIRE_ALL_TESTS, as the CI build does) fails here
# when a benchmark is missing; any other build skips the step with a note.
set -euo pipefail
build="${BUILD_DIR:?BUILD_DIR is not set}"
for program in bench/channel/bench_channel bench/startup/bench_startup; do
  if [ ! -x "$build/$program" ]; then
    if grep -qx 'FOMEL_REQUIRE_ALL_TESTS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
      echo "bench smoke: $program was not built, and $build requires every suite" >&2
      exit 1
    fi
    echo "bench smoke: $program was not built (FOMEL_BUILD_BENCH=OFF?); skipped"
    exit 0
  fi
done
timeout 60 "$build/bench/channel/bench_channel" 1 500 100 4 1000
timeout 15 "$build/bench/startup/bench_startup" 2
