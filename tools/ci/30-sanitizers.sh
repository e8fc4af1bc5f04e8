#!/usr/bin/env bash
# The unit and end-to-end tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc) in a folder of their own. Runs under the display the test run set up (DISPLAY).
#
# Leak checking is off (detect_leaks=0): GTK, fontconfig and WebKitGTK keep caches and
# singletons for the process's life and never free them, which LeakSanitizer reports as leaks on
# every test that opens a window. Memory errors and undefined behaviour still end the test.
# Nothing is excluded; the web view's own helper processes are not instrumented (they are
# WebKitGTK's programs, not ours).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SANITIZE_BUILD_DIR:-${BUILD_DIR:-$root/build}-sanitize}
jobs=${JOBS:-$(nproc)}
start=$SECONDS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOMEL_WERROR=ON \
      -DFOMEL_REQUIRE_ALL_TESTS=ON -DFOMEL_BUILD_BENCH=OFF -DFOMEL_SANITIZE=address,undefined
cmake --build "$build" -j "$jobs"
built=$SECONDS

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
echo "sanitizer build $((built - start)) s, tests $((SECONDS - built)) s"
