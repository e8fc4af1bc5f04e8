#!/usr/bin/env bash
# The layering check against small source trees, each with one fault or none: it must name the
# offending include and its rule, accept the listed exceptions, and refuse a stale exception.
#   check_layering_test.sh <check-layering.sh>
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree that keeps the layers, with one listed exception in use; the application includes its
# own internals.
base() {
  rm -rf "$work/src" && mkdir -p "$work/src"/shell/{url,policy,runtime/commands} "$work/src/main/speech"
  printf '#include <string>\n#include "shell/result.h"\n' >"$work/src/shell/url/url.cpp"
  printf '#include "shell/url/url.h"\n' >"$work/src/shell/policy/caller.cpp"
  printf '#include <webkit2/webkit2.h>\n#include "shell/runtime/commands/table.h"\n#include "shell/runtime/app_impl.h"\n' \
    >"$work/src/shell/runtime/app.cpp"
  printf '#include "shell/runtime/app.h"\n' >"$work/src/shell/runtime/commands/window.cpp"
  printf '#include <glib.h>\n#include "shell/app_handle.h"\n' >"$work/src/main/speech/tts.cpp"
  printf '# comment\n\nshell/runtime/app.cpp shell/runtime/commands/table.h\n' >"$work/exceptions"
}

# name | file under src/ to write (empty: none) | its include line | exit status | expected output
cases=(
  "clean tree|||0|keep the layers"
  "runtime includes the product|shell/runtime/setup.cpp|#include \"main/setup.h\"|1|shell/runtime/setup.cpp:1: #include main/setup.h (src/shell includes the product)"
  "angle brackets count too|shell/url/host.cpp|#  include <main/x.h>|1|shell/url/host.cpp:1: #include main/x.h (src/shell includes the product)"
  "new core include of a group|shell/runtime/window.cpp|#include \"shell/runtime/commands/menu.h\"|1|shell/runtime/window.cpp:1: #include shell/runtime/commands/menu.h (the runtime core includes a command group)"
  "listed header from another file|shell/runtime/other.h|#include \"shell/runtime/commands/table.h\"|1|shell/runtime/other.h:1: #include shell/runtime/commands/table.h (the runtime core includes a command group)"
  "groups include the core freely|shell/runtime/commands/menu.cpp|#include \"shell/runtime/event_hub.h\"|0|keep the layers"
  "the application's routing includes them|shell/runtime/call_routing.cpp|#include \"shell/runtime/app_impl.h\"|0|keep the layers"
  "a group includes the application's internals|shell/runtime/commands/menu.cpp|#include \"shell/runtime/app_impl.h\"|1|shell/runtime/commands/menu.cpp:1: #include shell/runtime/app_impl.h (only the application includes its internals)"
  "the channel includes them|shell/runtime/channel/channel.cpp|#include \"shell/runtime/app_impl.h\"|1|shell/runtime/channel/channel.cpp:1: #include shell/runtime/app_impl.h (only the application includes its internals)"
  "the window includes them|shell/runtime/window/navigation.cpp|#include \"shell/runtime/app_impl.h\"|1|shell/runtime/window/navigation.cpp:1: #include shell/runtime/app_impl.h (only the application includes its internals)"
  "the window includes its own room|shell/runtime/window/navigation.cpp|#include \"shell/runtime/window/window.h\"|0|keep the layers"
  "the window includes the channel|shell/runtime/window/chrome.cpp|#include \"shell/runtime/channel/channel.h\"|1|shell/runtime/window/chrome.cpp:1: #include shell/runtime/channel/channel.h (the window includes the channel or a command group)"
  "the window includes a group|shell/runtime/window/keys.cpp|#include \"shell/runtime/commands/menu_view.h\"|1|shell/runtime/window/keys.cpp:1: #include shell/runtime/commands/menu_view.h (the window includes the channel or a command group)"
  "a group sees the window|shell/runtime/commands/menu_view.h|#include \"shell/runtime/window/window.h\"|0|keep the layers"
  "the channel includes the chrome|shell/runtime/channel/channel.cpp|#include \"shell/runtime/window/window_chrome.h\"|1|shell/runtime/channel/channel.cpp:1: #include shell/runtime/window/window_chrome.h (the channel or a group includes the window's inside)"
  "website data includes the downloads|shell/runtime/web_data.cpp|#include \"shell/runtime/downloads.h\"|1|shell/runtime/web_data.cpp:1: #include shell/runtime/downloads.h (website data includes the downloads)"
  "the downloads include website data|shell/runtime/downloads.cpp|#include \"shell/runtime/web_data.h\"|0|keep the layers"
  "the launcher entry includes GIO|shell/runtime/launcher/launcher_entry.cpp|#include <gio/gio.h>|0|keep the layers"
  "the launcher entry includes GTK|shell/runtime/launcher/launcher_entry.cpp|#include <gtk/gtk.h>|1|shell/runtime/launcher/launcher_entry.cpp:1: #include gtk/gtk.h (the launcher entry includes the toolkit)"
  "pure library includes the runtime|shell/policy/gate.h|#include \"shell/runtime/app.h\"|1|shell/policy/gate.h:1: #include shell/runtime/app.h (a pure library includes the runtime)"
  "gate includes its own headers|shell/runtime/gate/gate.h|#include \"shell/runtime/gate/caller_report.h\"|0|keep the layers"
  "gate includes WebKit|shell/runtime/gate/gate.cpp|#include <webkit2/webkit2.h>|1|shell/runtime/gate/gate.cpp:1: #include webkit2/webkit2.h (the caller gate includes the toolkit)"
  "gate includes the runtime|shell/runtime/gate/gate.h|#include \"shell/runtime/app_impl.h\"|1|shell/runtime/gate/gate.h:1: #include shell/runtime/app_impl.h (the caller gate includes the runtime)"
  "pure library includes GTK|shell/url/icu.cpp|#include <gtk/gtk.h>|1|shell/url/icu.cpp:1: #include gtk/gtk.h (a pure library includes the toolkit)"
  "product includes WebKit|main/update/view.cpp|#include <webkit2/webkit2.h>|1|main/update/view.cpp:1: #include webkit2/webkit2.h (the product includes the toolkit)"
  "product includes JavaScriptCore|main/dispatcher.cpp|#include <jsc/jsc.h>|1|main/dispatcher.cpp:1: #include jsc/jsc.h (the product includes the toolkit)"
  "stale exception|shell/runtime/app.cpp|#include <webkit2/webkit2.h>|1|shell/runtime/app.cpp: no longer includes shell/runtime/commands/table.h"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name file include status expected <<<"$row"
  base
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$work/src/$file")"
    printf '%s\n' "$include" >"$work/src/$file"
  fi
  set +e
  out=$(bash "$check" "$work/src" "$work/exceptions" 2>&1)
  got=$?
  set -e
  if [ "$got" != "$status" ] || [[ $out != *"$expected"* ]]; then
    echo "FAIL: $name: expected status $status and [$expected], got status $got:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done

# A malformed exception line is refused rather than read as a broader permission.
base
echo "shell/runtime/app.cpp" >>"$work/exceptions"
set +e
out=$(bash "$check" "$work/src" "$work/exceptions" 2>&1)
got=$?
set -e
if [ "$got" != 2 ] || [[ $out != *'expected "<file> <header>"'* ]]; then
  echo "FAIL: malformed exception line: status $got: $out"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "check-layering: every case gave its verdict"
