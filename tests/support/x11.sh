# Shell functions for scripts that drive a program's window through the window manager.

# find_window PID TITLE: prints the id of the program's window titled exactly TITLE (nothing when
# none appears within 10 seconds).
find_window() {
  local win=""
  for _ in $(seq 200); do
    win=$(xdotool search --all --limit 1 --pid "$1" --name "^$2\$" 2>/dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.05
  done
  printf '%s' "$win"
}

# alive PID: whether PID runs. A zombie does not: where nothing reaps orphans, the helpers stay
# zombies after they end.
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

# close_window PID WIN: asks the window manager to close WIN, then waits up to 5 seconds for the
# program to end and up to 5 more for the web engine's helper processes it started, which finish
# writing their caches after the program has gone. Fails when the program still runs.
close_window() {
  local helpers
  helpers=$(pgrep -P "$1" || true)
  wmctrl -i -c "$2"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$1" 2>/dev/null && return 1
  for helper in $helpers; do
    for _ in $(seq 100); do alive "$helper" || break; sleep 0.05; done
  done
  return 0
}
