#!/bin/sh
# Regenerates the icon files in icons/ from icons/icon.svg. The results are committed, so the
# build itself needs neither rsvg-convert nor ImageMagick.
set -eu
cd "$(dirname "$0")/../icons"

render() { rsvg-convert --width "$1" --height "$1" --output "$2" icon.svg; }

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256; do
  render "$size" "$tmp/$size.png"
done
convert "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" \
  "$tmp/128.png" "$tmp/256.png" icon.ico
