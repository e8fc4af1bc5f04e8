#!/usr/bin/env bash
# Speech never freezes the window: the product's window speaks once while the stand-in
# `spd-say -C` stalls for good or for a second, under a window manager. The cancel is waited for on
# the main loop, so the window keeps drawing all the while: the longest pause between two draws
# stays far below the stall, and a call made meanwhile is answered at once. Left open, the window
# gets tts_speak's answer within the wait budget (2 s for the probe and the cancel together), and
# the main loop reaps the given-up cancel. Closed while the cancel is still pending, the program
# ends at once with status 0 and takes the pending cancel with it. Either way nothing is left behind: no stand-in still running, no zombie of the
# shell, no pidfd still open in it.
#   stalled_cancel_test.sh CHILD FIXTURES
set -u
. "$(dirname "$0")/../../support/x11.sh"
child=$1
fixtures=$2
title="stalled speech"
budget_ms=2000
slack_ms=1000
# A frame is drawn about every 17 ms; the bound, on the pauses from the tts_speak call to the
# window's close, leaves room for a busy machine (with every core busy, as in a parallel run of
# the sanitizer build, pauses of up to 430 ms were seen, with or without any stall), and a main
# thread held for the stall (1 s or more) breaks it. The longest pause in all, the program's
# start and end included, is only reported: a close while the cancel is pending is bounded by
# max_close_ms instead.
max_gap_ms=600
# A close while the cancel is pending must not wait for it.
max_close_ms=1000
fail=0
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; fail=1; fi; }
# check_range WHAT VALUE LOW HIGH: LOW <= VALUE <= HIGH
check_range() {
  if [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge "$3" ] && [ "$2" -le "$4" ]; then
    echo "ok: $1: $2 in $3..$4"
  else
    echo "FAIL: $1: got '$2', want $3..$4"
    fail=1
  fi
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# field FILE WORD KEY: the number or null under KEY in the flat JSON object on the line of FILE
# that starts with WORD
field() { sed -n "s/^$2 {.*\"$3\":\(-\{0,1\}[0-9][0-9]*\|null\)[,}].*/\1/p" "$1" | head -n1; }
# wait_until SECONDS COMMAND...: polls COMMAND every 20 ms; fails when it never holds
wait_until() {
  local tries=$(($1 * 50))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.02; done
  return 1
}
# running PID: alive and not a zombie (see tests/support/x11.sh); `gone` PID: no such process at all.
gone() { [ ! -e "/proc/$1" ]; }
zombies_of() { ps -o stat=,pid= --ppid "$1" 2>/dev/null | awk '$1 ~ /^Z/ { print $2 }' | xargs; }
# stray_pidfds PID: the processes that PID holds a pidfd of although they are not its running
# children (the web engine keeps pidfds of its own helpers, which are).
stray_pidfds() {
  local kids fd target out=""
  kids=" $(ps -o pid= --ppid "$1" | xargs) "
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:[pidfd]" ] || continue
    target=$(awk '/^Pid:/ { print $2 }' "/proc/$1/fdinfo/${fd##*/}" 2>/dev/null)
    case "$kids" in *" $target "*) ;; *) out="$out $target" ;; esac
  done
  echo $out
}

[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 1; }
wmctrl -m >/dev/null 2>&1 || { echo "no window manager on $DISPLAY"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cancel seconds | close while the cancel is pending | shortest and longest answer (ms), when
# the window stays open
cases=(
  "infinity close - -"
  "infinity stay  $((budget_ms - 100)) $((budget_ms + slack_ms))"
  "1        close - -"
  "1        stay  900 $((budget_ms - 100))"
)
for row in "${cases[@]}"; do
  read -r seconds close shortest longest <<<"$row"
  name="cancel stalls $seconds s, $close"
  echo "== $name"
  dir=$tmp/$seconds-$close
  mkdir -p "$dir/bin"
  cp "$fixtures/which" "$fixtures/spd-say" "$dir/bin/"
  chmod 0750 "$dir/bin/which" "$dir/bin/spd-say"
  log=$dir/calls.log
  : >"$log"
  env PATH="$dir/bin" SPEECH_STANDIN_LOG="$log" SPEECH_STANDIN_CANCEL_SECONDS="$seconds" \
    TMPDIR="$dir" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    "$child" >"$dir/out" 2>"$dir/err" &
  pid=$!
  win=$(find_window "$pid" "$title")
  check "$name: window found" "$([ -n "$win" ] && echo yes)" yes
  wait_until 20 test -s "$log.cancel-pids"
  standin=$(head -n1 "$log.cancel-pids" 2>/dev/null)
  check "$name: cancel started" "$([ -n "$standin" ] && echo yes)" yes

  if [ "$close" = close ]; then
    # The close reaches the window manager while the cancel is still pending.
    closed_at=$(now_ms)
    [ -n "$win" ] && wmctrl -i -c "$win"
    wait_until 10 bash -c "! kill -0 $pid 2>/dev/null"
    ended_after=$(($(now_ms) - closed_at))
    check_range "$name: ended after the close (ms)" "$ended_after" 0 "$max_close_ms"
  else
    wait_until 10 grep -q '^answered ' "$dir/out"
    # Long enough for the main loop to reap a given-up child and draw a good many frames.
    sleep 0.7
    check "$name: cancel reaped while the shell runs" "$(gone "$standin" && echo yes)" yes
    check "$name: no zombie of the shell" "$(zombies_of "$pid")" ""
    check "$name: no pidfd of a child that has gone" "$(stray_pidfds "$pid")" ""
    if [ -z "$win" ] || ! close_window "$pid" "$win"; then
      echo "FAIL: $name: the program is still running after its window was closed"
      fail=1
    fi
  fi
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: $name: the program did not end; killing it"
    kill -9 "$pid"
    fail=1
  fi
  wait "$pid"
  check "$name: exit status" "$?" 0
  if [ -n "$standin" ] && alive "$standin"; then
    echo "FAIL: $name: the stand-in still runs after the shell ended; killing it"
    kill -9 "$standin"
    fail=1
  fi
  returned=$(field "$dir/out" returned ms)
  check_range "$name: the dispatcher returned from tts_speak (ms)" "$returned" 0 "$max_gap_ms"
  answered=$(field "$dir/out" answered ms)
  if [ "$close" = stay ]; then
    check_range "$name: tts_speak answered (ms)" "$answered" "$shortest" "$longest"
    check "$name: the page's promise resolved with null" "$(field "$dir/out" settled ok)" null
    check_range "$name: plugin:app|version, called meanwhile, answered (ms)" \
      "$(field "$dir/out" settled version_ms)" 0 "$max_gap_ms"
  fi
  gap=$(field "$dir/out" drawn max_gap_ms)
  call_gap=$(field "$dir/out" drawn from_call_max_gap_ms)
  check_range "$name: longest pause between draws from the call to the close (ms)" \
    "$call_gap" 0 "$max_gap_ms"
  [ "$close" = stay ] && check_range "$name: draws after the answer" "$(field "$dir/out" drawn after_answer)" 10 100000
  version_ms=$(field "$dir/out" settled version_ms)
  echo "   dispatcher returned after ${returned} ms, answered after ${answered:-(closed first)} ms," \
       "version answered after ${version_ms:-(closed first)} ms," \
       "longest pause between draws ${call_gap} ms from the call to the close, ${gap} ms in all," \
       "draws $(field "$dir/out" drawn draws)"
  if [ $fail -ne 0 ]; then
    echo "-- output:"; cat "$dir/out"; echo "-- errors:"; tail -n 20 "$dir/err"; echo "-- calls:"; tr '\037' ' ' <"$log"
  fi
done
exit $fail
