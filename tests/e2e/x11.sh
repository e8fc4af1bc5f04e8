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

# close_window PID WIN: asks the window manager to close WIN, then waits up to 5 seconds for the
# program to end. Fails when it still runs.
close_window() {
  wmctrl -i -c "$2"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  ! kill -0 "$1" 2>/dev/null
}
