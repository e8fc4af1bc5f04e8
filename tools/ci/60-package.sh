#!/usr/bin/env bash
# Builds the Debian package from the CI build, validates what it installs, installs it on this
# machine, starts the installed shell on the CI display and removes the package again.
# Needs BUILD_DIR, DISPLAY (with a window manager) and root; fails on the first fault.
set -euo pipefail

: "${BUILD_DIR:?BUILD_DIR must name the configured build folder}"
: "${DISPLAY:?DISPLAY must name a display with a window manager}"
[ "$(id -u)" -eq 0 ] || { echo "60-package: dpkg -i needs root" >&2; exit 1; }

# The identity the build read from config/app.json.
[ -f "$BUILD_DIR/identity.env" ] || { echo "60-package: $BUILD_DIR/identity.env is missing: configure the build first" >&2; exit 1; }
. "$BUILD_DIR/identity.env"
app_id=$FOMEL_IDENTIFIER
package=$FOMEL_PROGRAM
title=$FOMEL_TITLE

fail() { echo "60-package: $*" >&2; exit 1; }
# Runs a command whose output matters only when it fails.
quiet() { "$@" >"$work/quiet.log" 2>&1 || { cat "$work/quiet.log" >&2; fail "$* failed"; }; }

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" || true; fi
  if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
    dpkg -r "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Refuse to run over an installation this step did not make.
if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
  fail "$package is already installed here; remove it first"
fi

echo "-- build the package"
quiet cmake --build "$BUILD_DIR" -j "${JOBS:-4}"
quiet cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/cpack"
deb=$(find "$work/cpack" -maxdepth 1 -name "${package}_${FOMEL_VERSION}_*.deb")
[ -f "$deb" ] || fail "cpack made no ${package}_${FOMEL_VERSION}_*.deb"

echo "-- install into a staging folder"
root="$work/root"
DESTDIR="$root" quiet cmake --install "$BUILD_DIR" --prefix /usr --strip
installed=$(cd "$root" && find . -type f | sed 's#^\./#/#' | sort)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's#^\./#/#' | sort)
if [ "$installed" != "$packaged" ]; then
  diff <(echo "$installed") <(echo "$packaged") >&2 || true
  fail "the package and cmake --install hold different files"
fi
extension=/usr/lib/$package/web-extensions/libshell_channel_extension.so
for f in /usr/bin/$package $extension /usr/share/applications/$app_id.desktop \
         /usr/share/metainfo/$app_id.metainfo.xml /usr/share/doc/$package/copyright \
         /usr/share/doc/$package/changelog.gz /usr/share/man/man1/$package.1.gz; do
  [ -f "$root$f" ] || fail "missing $f"
done

entry="$root/usr/share/applications/$app_id.desktop"
meta="$root/usr/share/metainfo/$app_id.metainfo.xml"
echo "-- validate the desktop entry and the AppStream metainfo, and read their texts"
# desktop-file-validate, appstreamcli validate --pedantic --no-net, then every name, summary,
# keyword and description of config/app.json in English and in each translation, one window,
# the program, the input and the display sizes.
/usr/bin/python3 "$source_dir/tests/packaging/desktop_files_check.py" "$source_dir/config/app.json" \
  "$entry" "$meta" || fail "the installed desktop entry or metainfo is not what config/app.json says"

echo "-- the packaging files carry the identity of config/app.json"
for want in "Name=$FOMEL_PRODUCT_NAME" "Icon=$app_id" "Exec=$package" \
            "StartupWMClass=$FOMEL_PRODUCT_NAME"; do
  grep -qxF "$want" "$entry" || fail "the desktop entry has no line $want"
done
for want in "<id>$app_id</id>" "<release version=\"$FOMEL_VERSION\"" \
            "<launchable type=\"desktop-id\">$app_id.desktop</launchable>"; do
  grep -qF "$want" "$meta" || fail "the metainfo has no $want"
done
changelog=$(zcat "$root/usr/share/doc/$package/changelog.gz")
[[ "${changelog%%$'\n'*}" == "$package ($FOMEL_VERSION) "* ]] ||
  fail "the changelog does not start with $package ($FOMEL_VERSION)"
manual=$(zcat "$root/usr/share/man/man1/$package.1.gz")
[[ "$manual" == *"\"$FOMEL_PRODUCT_NAME $FOMEL_VERSION\""* ]] ||
  fail "the manual page names no $FOMEL_PRODUCT_NAME $FOMEL_VERSION"
left=$( { echo "$changelog"; echo "$manual"; cat "$entry" "$meta" "$root/usr/share/doc/$package/copyright"; } |
        grep -c '@FOMEL_[A-Z_]*@' || true)
[ "$left" -eq 0 ] || fail "$left template variables left unreplaced in the packaging files"

echo "-- icons have the size their theme folder names"
for size in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$icon" ] || fail "missing icon $icon"
  # PNG: eight bytes of signature, the IHDR chunk's length and type, then width and height.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
  w=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  h=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] || fail "$icon is ${w}x${h}, not ${size}x${size}"
done

echo "-- the packaged binary is stripped and hardened"
bin_dir="$work/extracted"
dpkg-deb -x "$deb" "$bin_dir"
bin="$bin_dir/usr/bin/$package"
if readelf -S "$bin" | grep -q '\.symtab'; then fail "$bin still has its symbol table"; fi
report=$(hardening-check "$bin" || true)
echo "$report"
for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
             "Read-only relocations" "Immediate binding"; do
  echo "$report" | grep -q "^ $check: yes" || fail "hardening-check: $check is not yes"
done

echo "-- lintian (errors fail the step; every other tag is listed)"
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || echo "(no tags)"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

echo "-- install with dpkg"
quiet dpkg -i "$deb"
[ "$(dpkg-query -W -f='${db:Status-Status}' "$package")" = installed ] || fail "dpkg did not install $package"
dpkg -L "$package" | while read -r f; do [ -d "$f" ] || echo "$f"; done | sort > "$work/files"
[ -x /usr/bin/$package ] || fail "/usr/bin/$package is not there after dpkg -i"

echo "-- start the installed shell and close its window"
home="$work/home"
mkdir -m 0700 "$home"
HOME="$home" XDG_RUNTIME_DIR="$home" /usr/bin/$package >"$work/app.log" 2>&1 &
app_pid=$!
win=""
for _ in $(seq 150); do
  win=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^${title}\$" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "the shell ended before showing its window"; }
  sleep 0.2
done
[ -n "$win" ] || fail "no window titled $title within 30 s"
wm_class=$(xprop -id "$win" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")
[ "$wm_class" = "$entry_class" ] || fail "window class \"$wm_class\" is not the desktop entry's \"$entry_class\""
echo "window $win, class $wm_class"
# The installed shell finds its web-process extension from where it lies itself.
loaded=""
for _ in $(seq 50); do
  for pid in $(pgrep -f /WebKitWebProcess || true); do
    grep -qF "$extension" "/proc/$pid/maps" 2>/dev/null && loaded=$pid
  done
  [ -n "$loaded" ] && break
  sleep 0.2
done
[ -n "$loaded" ] || fail "no web process of the installed shell has loaded $extension"
echo "web process $loaded runs $extension"
wmctrl -i -c "$win"
for _ in $(seq 75); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "the shell still runs 15 s after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || { cat "$work/app.log" >&2; fail "the shell ended with status $status"; }

echo "-- remove with dpkg"
quiet dpkg -r "$package"
state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "$package is left in state $state"
left=$(while read -r f; do [ -e "$f" ] && echo "$f"; done < "$work/files" || true)
[ -z "$left" ] || fail "files left after dpkg -r: $left"
[ ! -e /usr/share/doc/$package ] || fail "/usr/share/doc/$package is left after dpkg -r"

echo "-- sizes"
echo "stripped binary: $(stat -c %s "$bin") bytes"
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "60-package: passed"
