#!/usr/bin/env bash
# Sets up a Debian 12 machine for the shell, builds it, and then runs it or its tests.
#   tools/dev/bootstrap.sh run    install what is missing, build the demo, start it
#   tools/dev/bootstrap.sh test   install what is missing, build, run every test under Xvfb
#   tools/dev/bootstrap.sh demo   install what is missing, build the demo (what run starts)
# The demo is the shell with the demo panel (examples/demo-panel) as its embedded page and no
# start address, so that it opens the demo, offline. BUILD_DIR (default build/, build-demo/ for
# the demo) and JOBS may be set.
set -euo pipefail

mode=${1:-}
case "$mode" in run|test|demo) ;; *) echo "usage: $0 run|test|demo" >&2; exit 2 ;; esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "$mode" = test ]; then build=${BUILD_DIR:-$root/build}; else build=${BUILD_DIR:-$root/build-demo}; fi
jobs=${JOBS:-$(nproc)}

build_packages=(cmake ninja-build g++ pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev
                libicu-dev libsqlite3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev nettle-dev
                bubblewrap xdg-dbus-proxy)
test_packages=(xvfb xauth openbox xdotool wmctrl x11-utils nodejs fonts-dejavu-core)

packages=("${build_packages[@]}")
if [ "$mode" = test ]; then
  packages+=("${test_packages[@]}")
  # Further packages that test suites need, one list per suite.
  for list in "$root"/tools/ci/packages/*.txt; do
    [ -e "$list" ] && packages+=($(grep -v '^#' "$list" || true))
  done
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$mode" != test ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOMEL_WERROR=ON \
        -DFOMEL_LOCAL_PAGES_DIR="$root/examples/demo-panel" -DFOMEL_PANEL_URL= \
        -DFOMEL_BUILD_TESTS=OFF -DFOMEL_BUILD_BENCH=OFF
  . "$build/identity.env"
  cmake --build "$build" -j "$jobs" --target "$FOMEL_PROGRAM"
  [ "$mode" = run ] && exec "$build/src/main/$FOMEL_PROGRAM"
  exit 0
fi

# Every suite is required here: a missing test tool stops the configure step rather than leaving
# its suite out, and a run that finds no test at all fails.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOMEL_WERROR=ON \
      -DFOMEL_REQUIRE_ALL_TESTS=ON ${FOMEL_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

# Tests need a display with a window manager: a private Xvfb with openbox on a free number.
xvfb=""
openbox=""
stop_display() {
  if [ -n "$openbox" ]; then kill "$openbox" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap stop_display EXIT

# wait_for <seconds> <what> <pid that must stay alive> <command...>: polls the command until it
# succeeds; fails the run when the time is up or the process has ended.
wait_for() {
  local seconds=$1 what=$2 pid=$3
  shift 3
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "bootstrap: $what: the process ended" >&2; exit 1; fi
    if [ "$SECONDS" -ge "$deadline" ]; then echo "bootstrap: $what: not within $seconds s" >&2; exit 1; fi
    sleep 0.05
  done
}
# The window manager is up once the root window's _NET_SUPPORTING_WM_CHECK (freedesktop
# window-manager hints) names a window that names itself the same way; a window manager that
# died would leave the root's property naming a window that is gone.
wm_running() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/^.*window id # \(0x[0-9a-f]*\)$/\1/p')
  [ -n "$id" ] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK | grep -q "window id # $id\$"
}

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
wait_for 20 "Xvfb on $DISPLAY" "$xvfb" xprop -root
openbox >/dev/null 2>&1 &
openbox=$!
wait_for 20 "openbox on $DISPLAY" "$openbox" wm_running
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300

# Further checks (other build kinds, packaging), each a script in tools/ci/, run in order.
for step in "$root"/tools/ci/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  BUILD_DIR="$build" JOBS="$jobs" bash "$step"
done
