#!/usr/bin/env bash
# The main paths once more on Wayland (weston's headless back end, GDK_BACKEND=wayland): the
# program starts there, its web process runs sandboxed, and a second start hands the first its
# activation token over the session bus and ends with 0.
set -u
bin=$1
fail=0
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; fail=1; fi; }

tmp=$(mktemp -d)
pids=()
first=""
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -m 0700 "$tmp/run" "$tmp/home"
export XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
export XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
unset DISPLAY XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID
socket="wayland-i13data-$$"

weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$tmp/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$tmp/run/$socket" ] && break; sleep 0.05; done
[ -S "$tmp/run/$socket" ] || { cat "$tmp/weston.log"; echo "FAIL: weston did not start"; exit 1; }
export WAYLAND_DISPLAY="$socket" GDK_BACKEND=wayland

dbus-daemon --session --fork --address="unix:path=$tmp/bus" --print-pid=3 3>"$tmp/bus.pid"
pids+=($(cat "$tmp/bus.pid"))
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus"
# What the second start sends to the first, as the bus carries it.
dbus-monitor --session "interface='org.freedesktop.Application'" >"$tmp/monitor.log" 2>&1 &
pids+=($!)

"$bin" 2>"$tmp/first.err" &
first=$!
web=""
for _ in $(seq 200); do
  for p in $(pgrep -x WebKitWebProces || true); do
    # The first start's own web process: bwrap's child, below it.
    anc=$p
    for _ in 1 2 3 4; do anc=$(ps -o ppid= -p "$anc" 2>/dev/null | tr -d ' '); [ "$anc" = "$first" ] && web=$p; done
  done
  [ -n "$web" ] && break
  sleep 0.05
done
check "the program runs on Wayland" "$(kill -0 "$first" 2>/dev/null && echo yes)" yes
check "its web process is under seccomp" "$(sed -n 's/^Seccomp:\t//p' "/proc/$web/status" 2>/dev/null)" 2

token="wayland-token-$$"
XDG_ACTIVATION_TOKEN="$token" timeout 20 "$bin" 2>"$tmp/second.err"
check "second start ends with status 0" "$?" 0
sleep 0.3
check "the first start got the activation token" \
  "$(grep -A8 'member=Activate' "$tmp/monitor.log" | grep -c "string \"$token\"")" 2
check "the first start still runs" "$(kill -0 "$first" 2>/dev/null && echo yes)" yes
kill "$first"
wait "$first" 2>/dev/null
first=""
exit $fail
