#!/usr/bin/env bash
# Checks the demo panel's script against the page author's TypeScript declarations
# (docs/fomel-desktop.d.ts) with `tsc --noEmit`. TypeScript comes from the npm registry as one
# pinned tarball, checked against its SHA-512 before it is unpacked, and is kept in the build
# folder for the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=6.0.3
sha512=cb64efbb14993c3c906a490544f6472859be28a56a222b1d83dfc26709bd7edbca5cb3fc3515a3dfcfce0e335baf8dd2b285ea36e022b047f519d0b1a9671d07
cache="${BUILD_DIR:-$root/build}/typescript-$version"
fail() { echo "70-page-types: $*" >&2; exit 1; }

if [ ! -f "$cache/package/lib/tsc.js" ]; then
  mkdir -p "$cache"
  curl -sSfL --retry 3 -o "$cache/typescript.tgz" \
       "https://registry.npmjs.org/typescript/-/typescript-$version.tgz" ||
    fail "could not download TypeScript $version"
  echo "$sha512  $cache/typescript.tgz" | sha512sum -c --quiet - ||
    { rm -f "$cache/typescript.tgz"; fail "TypeScript $version does not have the pinned SHA-512"; }
  tar -xzf "$cache/typescript.tgz" -C "$cache"
fi
node "$cache/package/lib/tsc.js" --version
node "$cache/package/lib/tsc.js" --noEmit -p "$root/examples/tsconfig.json"
echo "70-page-types: examples/demo-panel/demo.js checks against docs/fomel-desktop.d.ts"
