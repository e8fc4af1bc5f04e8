#!/usr/bin/env bash
# The real program under a window manager: title, maximized, restored and minimum size, extra
# arguments ignored, exit status 0 on close; and the abort without a display.
set -u
. "$(dirname "$0")/../support/program_test.sh" "$1" "$2"

# Without a display: the toolkit's message, then an abort (134 = 128 + SIGABRT).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The window's website data, cache and settings in folders of the test's own, not the user's.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$tmp" "$bin" 2>"$tmp/err"
check "exit without a display" "$?" 134
check "message without a display" "$(grep -c '^Failed to initialize gtk backend!: ' "$tmp/err")" 1
check "no update folder without a display" "$(ls -A "$tmp" | grep -c fomel-update)" 0

"$bin" --extra argument --width=10 &
pid=$!
win=$(find_window "$pid" "$title")
check "window found by its title" "$([ -n "$win" ] && echo yes)" yes
sleep 1
state=$(xprop -id "$win" _NET_WM_STATE)
check "opens maximized" "$(echo "$state" | grep -c '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT')" 1
wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$win")"
check "restored size" "${WIDTH}x${HEIGHT}" "1280x800"
xdotool windowsize "$win" 100 100
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$win")"
check "minimum size" "${WIDTH}x${HEIGHT}" "480x360"
check "32x32 icon is set" "$(xprop -id "$win" _NET_WM_ICON | grep -c 'Icon (32 x 32)')" 1

if [ -z "$win" ] || ! close_window "$pid" "$win"; then
  echo "FAIL: the program is still running after its window was closed"
  kill -9 "$pid"
  fail=1
fi
wait "$pid"
check "exit status after close" "$?" 0
exit $fail
