#!/usr/bin/env bash
# What a missing test tool does to the configure step (cmake/TestTools.cmake): with
# FOMEL_REQUIRE_ALL_TESTS it stops, naming the suite and the package; without, the suite is left
# out with a warning, the configure step goes on and its last words name the suite again.
#   missing_tool_test.sh <cmake>
set -euo pipefail
cmake=$1
script="$(dirname "${BASH_SOURCE[0]}")/missing_tool.cmake"
failures=0

# switch (empty: not given) | exit status | text the output holds | text it must not hold
cases=(
  "ON|1|demo_suite cannot be built: frobnicate not found|configure goes on"
  "OFF|0|Left out: demo_suite: frobnicate not found|cannot be built"
  "|0|1 suite(s) left out for want of a tool|cannot be built"
)
for row in "${cases[@]}"; do
  IFS='|' read -r switch status expected absent <<<"$row"
  args=()
  [ -n "$switch" ] && args+=("-DFOMEL_REQUIRE_ALL_TESTS=$switch")
  set +e
  # CMake wraps long messages; the checks read the output as one line.
  out=$("$cmake" "${args[@]}" -P "$script" 2>&1 | tr -s ' \n' ' ')
  got=$?
  set -e
  if [ "$got" != "$status" ] || [[ $out != *"$expected"* ]] || [[ $out == *"$absent"* ]]; then
    echo "FAIL: FOMEL_REQUIRE_ALL_TESTS=${switch:-unset}: expected status $status, [$expected] and no [$absent]; got status $got: $out"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
echo "missing tools: stopped with the switch on, left out with a warning without it"
