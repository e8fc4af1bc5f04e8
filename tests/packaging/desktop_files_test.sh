#!/usr/bin/env bash
# The desktop entry and metainfo of the build folder pass the package step's check
# (desktop_files_check.py), and copies with one fault each fail it with a message naming the fault.
#   desktop_files_test.sh <config/app.json> <desktop entry> <metainfo>
set -u
here=$(cd "$(dirname "$0")" && pwd)
config=$1 entry=$2 meta=$3
check() { /usr/bin/python3 "$here/desktop_files_check.py" "$config" "$1" "$2"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

if out=$(check "$entry" "$meta" 2>&1); then echo "ok: the build's files pass"
else echo "$out"; echo "FAIL: the build's files do not pass"; fail=1; fi

# file | sed script that spoils it | text the check must print
cases=(
  'entry|/^Name\[fa\]=/d|Name[fa]'
  'entry|s/^\(Keywords\[fa\]=.*;\)[^;]*;$/\1/|Keywords[fa]'
  'entry|s/^GenericName=.*/GenericName=Wealth/|GenericName for C'
  'entry|/^SingleMainWindow=/d|SingleMainWindow'
  'entry|$a Unknown=1|desktop-file-validate refuses'
  'meta|/<binary>/d|<provides><binary>'
  'meta|/<p xml:lang="fa">/d|<description> in fa'
  'meta|s#<summary xml:lang="fa">#<summary xml:lang="de">#|which config/app.json does not translate to'
  'meta|0,/<control>pointing</s#<control>pointing<#<control>touch<#|<supports><control>'
  'meta|0,/compare="ge"/s/compare="ge"/compare="zz"/|appstreamcli validate --pedantic --no-net refuses'
)
for case in "${cases[@]}"; do
  IFS='|' read -r which script want <<<"$case"
  cp "$entry" "$tmp/app.desktop"
  cp "$meta" "$tmp/app.metainfo.xml"
  target=$tmp/app.desktop
  [ "$which" = meta ] && target=$tmp/app.metainfo.xml
  sed -i "$script" "$target"
  if cmp -s "$target" "$([ "$which" = meta ] && echo "$meta" || echo "$entry")"; then
    echo "FAIL: the spoiling script \`$script\` changed nothing"; fail=1; continue
  fi
  if out=$(check "$tmp/app.desktop" "$tmp/app.metainfo.xml" 2>&1); then
    echo "FAIL: a copy spoilt by \`$script\` passes"; fail=1
  elif [[ $out != *"$want"* ]]; then
    echo "$out"; echo "FAIL: a copy spoilt by \`$script\` fails without naming $want"; fail=1
  else
    echo "ok: spoilt by \`$script\`: $want"
  fi
done
exit $fail
