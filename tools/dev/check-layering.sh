#!/usr/bin/env bash
# The layering rule of the sources, checked on their #include lines (HACKING.md, "Layers"):
#   - nothing in src/shell/ includes the product (main/...);
#   - the runtime core (src/shell/runtime/ outside commands/) includes no command group
#     (shell/runtime/commands/...), but for the known exceptions listed in one file;
#   - the pure libraries (src/shell/{url,urlpattern,assets,policy}/) include neither the runtime
#     (shell/runtime/...) nor GTK, GDK, WebKit or JavaScriptCore;
#   - the caller gate (src/shell/runtime/gate/) is judged without a display: it includes no GTK,
#     GDK, WebKit or JavaScriptCore header and nothing of the runtime outside gate/;
#   - the application's internals (shell/runtime/app_impl.h) are included only by the
#     application's own source (app.cpp and call_routing.cpp, where it routes calls): the
#     channel, the command groups and the window see the application through window/window.h
#     (WindowHost) and command_groups.h (CommandServices);
#   - the window (src/shell/runtime/window/) includes neither the channel nor a command group,
#     and the channel and the groups include nothing of the window's but window.h;
#   - website data (web_data.*) does not include the downloads, which the application connects;
#   - the dock's launcher entry (src/shell/runtime/launcher/) includes no GTK, GDK, WebKit or
#     JavaScriptCore header: it reaches the dock through the session bus alone;
#   - the product (src/main/) includes no GTK, GDK, WebKit or JavaScriptCore header: it reaches
#     the window only through the runtime's handles.
#
#   check-layering.sh [<src folder> [<exceptions file>]]
# Prints every offending include as <file>:<line>: <include> (<rule>) and exits 1; exits 0 when
# there is none. A listed exception whose include is gone also fails, so the list stays true.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=${1:-$here/../../src}
exceptions=${2:-$here/layering-exceptions.txt}
[ -d "$src/shell" ] || { echo "check-layering: $src has no shell/ folder" >&2; exit 2; }
[ -f "$exceptions" ] || { echo "check-layering: no exceptions file $exceptions" >&2; exit 2; }

# "<file> <header>" of every listed exception.
declare -A allowed=()
while read -r file header rest; do
  case "$file" in ''|'#'*) continue ;; esac
  if [ -z "${header:-}" ] || [ -n "${rest:-}" ]; then
    echo "check-layering: $exceptions: expected \"<file> <header>\", got \"$file ${header:-} ${rest:-}\"" >&2
    exit 2
  fi
  allowed["$file $header"]=0
done <"$exceptions"

failures=0
toolkit='^(gtk|gdk|webkit2?|jsc|JavaScriptCore)/'
# Every include of every C++ file under <folder> as "<path relative to src> <line> <header>".
includes() {
  (cd "$src" && find "$1" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
     xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true) |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*$/\1 \2 \3/'
}
offend() {  # offend <file> <line> <header> <rule>
  echo "$1:$2: #include $3 ($4)"
  failures=$((failures + 1))
}

while read -r file line header; do
  if [[ $header == main/* ]]; then offend "$file" "$line" "$header" "src/shell includes the product"; fi
  if [[ $file == shell/runtime/* && $file != shell/runtime/commands/* &&
        $header == shell/runtime/commands/* ]]; then
    key="$file $header"
    if [ -n "${allowed[$key]+set}" ]; then
      allowed[$key]=1
    else
      offend "$file" "$line" "$header" "the runtime core includes a command group"
    fi
  fi
  if [[ $file =~ ^shell/(url|urlpattern|assets|policy)/ ]]; then
    if [[ $header == shell/runtime/* ]]; then
      offend "$file" "$line" "$header" "a pure library includes the runtime"
    elif [[ $header =~ $toolkit ]]; then
      offend "$file" "$line" "$header" "a pure library includes the toolkit"
    fi
  fi
  if [[ $file == shell/runtime/gate/* ]]; then
    if [[ $header =~ $toolkit ]]; then
      offend "$file" "$line" "$header" "the caller gate includes the toolkit"
    elif [[ $header == shell/runtime/* && $header != shell/runtime/gate/* ]]; then
      offend "$file" "$line" "$header" "the caller gate includes the runtime"
    fi
  fi
  if [[ $header == shell/runtime/app_impl.h && $file != shell/runtime/app.cpp &&
        $file != shell/runtime/call_routing.cpp && $file != shell/runtime/app_impl.h ]]; then
    offend "$file" "$line" "$header" "only the application includes its internals"
  fi
  if [[ $file == shell/runtime/window/* &&
        ( $header == shell/runtime/channel/* || $header == shell/runtime/commands/* ) ]]; then
    offend "$file" "$line" "$header" "the window includes the channel or a command group"
  fi
  if [[ ( $file == shell/runtime/channel/* || $file == shell/runtime/commands/* ) &&
        $header == shell/runtime/window/* && $header != shell/runtime/window/window.h ]]; then
    offend "$file" "$line" "$header" "the channel or a group includes the window's inside"
  fi
  if [[ $file == shell/runtime/web_data.* && $header == shell/runtime/downloads.h ]]; then
    offend "$file" "$line" "$header" "website data includes the downloads"
  fi
  if [[ $file == shell/runtime/launcher/* && $header =~ $toolkit ]]; then
    offend "$file" "$line" "$header" "the launcher entry includes the toolkit"
  fi
done < <(includes shell)

while read -r file line header; do
  if [[ $header =~ $toolkit ]]; then offend "$file" "$line" "$header" "the product includes the toolkit"; fi
done < <(includes main)

for key in "${!allowed[@]}"; do
  if [ "${allowed[$key]}" = 0 ]; then
    echo "${key%% *}: no longer includes ${key#* }: remove the line from $exceptions"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "check-layering: $failures fault(s); see HACKING.md, \"Layers\"" >&2
  exit 1
fi
echo "check-layering: the includes of $src keep the layers"
