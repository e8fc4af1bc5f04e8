#!/usr/bin/env bash
# Builds the demo exactly as the README's run command does (tools/dev/bootstrap.sh demo), starts
# it on the CI display, waits for its window and closes it: the run command must keep working.
# The demo page itself is tested end to end by tests/e2e/demo/.
# Needs DISPLAY (with a window manager); fails on the first fault.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name a display with a window manager}"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${BUILD_DIR:-$root/build}-demo"
fail() { echo "65-demo-build: $*" >&2; exit 1; }
. "$root/tests/support/x11.sh"

BUILD_DIR="$build" bash "$root/tools/dev/bootstrap.sh" demo >"$build.log" 2>&1 ||
  { tail -n 40 "$build.log" >&2; fail "the demo build failed"; }
# The identity the build read from config/app.json.
. "$build/identity.env"
title=$FOMEL_TITLE

work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
TMPDIR="$work" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$build/src/main/$FOMEL_PROGRAM" &
pid=$!
win=$(find_window "$pid" "$title")
[ -n "$win" ] || fail "no window titled $title"
sleep 1
close_window "$pid" "$win" || fail "the demo still runs after its window was closed"
wait "$pid" || fail "the demo ended with status $?"
pid=""
echo "65-demo-build: the demo build opens its window and closes with status 0"
