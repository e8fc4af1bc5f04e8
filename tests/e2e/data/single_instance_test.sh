#!/usr/bin/env bash
# One instance per user, with the real program under a window manager and a private session bus:
# a second start raises and focuses the first window with its start-up token and ends with 0,
# saying which process took it over; so does a start that finds the name held by some other
# process that answers (a squatter); without a session bus the program still starts and says why
# once.
set -u
. "$(dirname "$0")/../../support/program_test.sh" "$1" "$2"

tmp=$(mktemp -d)
bus_pid=""
first=""
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -m 0700 "$tmp/home"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
unset XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID

dbus-daemon --session --fork --address="unix:path=$tmp/bus" --print-pid=3 3>"$tmp/bus.pid"
bus_pid=$(cat "$tmp/bus.pid")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus"

"$bin" 2>"$tmp/first.err" &
first=$!
win=$(find_window "$first" "$title")
check "first window found" "$([ -n "$win" ] && echo yes)" yes
sleep 1
xdotool windowminimize --sync "$win"
active() { printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //; s/,.*//')"; }

token="second-start-$$"
start=$(date +%s%N)
DESKTOP_STARTUP_ID="$token" timeout 20 "$bin" 2>"$tmp/second.err"
check "second start ends with status 0" "$?" 0
check "second start ends within 5 s" "$(( ($(date +%s%N) - start) / 1000000000 < 5 ))" 1
for _ in $(seq 50); do [ "$(active)" = "$win" ] && break; sleep 0.1; done
check "the first window is active again" "$(active)" "$win"
check "the first window is no longer hidden" "$(xprop -id "$win" _NET_WM_STATE | grep -c HIDDEN)" 0
check "the first window carries the second start's token" \
  "$(xprop -id "$win" _NET_STARTUP_ID | sed 's/.*= "\(.*\)"/\1/')" "$token"
check "one window of the title" "$(xdotool search --all --name "^$title\$" | wc -l)" 1
check "the first start said nothing" "$(cat "$tmp/first.err" | grep -vc 'WARNING\|^$')" 0
handed() { grep -c "^$FOMEL_PRODUCT_NAME: handed this start over to the instance already running (process $1, as the session bus reports it)\$" "$2"; }
check "the second start names the first's process" "$(handed "$first" "$tmp/second.err")" 1

if ! close_window "$first" "$win"; then echo "FAIL: the first start still runs after close"; fail=1; fi
wait "$first"
check "first start's status after close" "$?" 0
first=""

# A squatter: another process owns the name first and answers Activate. The start ends at once,
# as it would for the shell itself, and names the squatter's process.
/usr/bin/python3 - "$FOMEL_IDENTIFIER" "$tmp/squatter.ready" <<'PY' &
import sys
from gi.repository import Gio, GLib
name, ready = sys.argv[1], sys.argv[2]
path = '/' + name.replace('.', '/')
node = Gio.DBusNodeInfo.new_for_xml(
    '<node><interface name="org.freedesktop.Application"><method name="Activate">'
    '<arg type="a{sv}" direction="in"/></method></interface></node>')
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object(path, node.interfaces[0],
                    lambda c, s, p, i, m, params, inv: inv.return_value(None), None, None)
def owned(*_):
    open(ready, 'w').close()
Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, owned, None)
GLib.timeout_add_seconds(30, lambda: sys.exit(0))
GLib.MainLoop().run()
PY
squatter=$!
for _ in $(seq 100); do [ -e "$tmp/squatter.ready" ] && break; sleep 0.1; done
check "the squatter owns the name" "$([ -e "$tmp/squatter.ready" ] && echo yes)" yes
timeout 20 "$bin" 2>"$tmp/squatted.err"
check "a start that meets the squatter ends with status 0" "$?" 0
check "it names the squatter's process" "$(handed "$squatter" "$tmp/squatted.err")" 1
check "it opens no window" "$(xdotool search --all --name "^$title\$" | wc -l)" 0
kill "$squatter" 2>/dev/null
wait "$squatter" 2>/dev/null

# No session bus: the program starts alone and says so once.
DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" "$bin" 2>"$tmp/alone.err" &
first=$!
win=$(find_window "$first" "$title")
check "starts without a session bus" "$([ -n "$win" ] && echo yes)" yes
check "says once why it runs alone" \
  "$(grep -c "^$FOMEL_PRODUCT_NAME: no session bus (.*): a second start opens a second window\$" "$tmp/alone.err")" 1
if [ -n "$win" ] && close_window "$first" "$win"; then wait "$first"; check "status after close" "$?" 0
else echo "FAIL: could not close the program started without a bus"; fail=1; fi
first=""
exit $fail
