#!/usr/bin/env bash
# Checks the demo panel's script against the page author's TypeScript declarations
# (docs/fomel-desktop.d.ts) with `tsc --noEmit`, and compiles every JavaScript example of
# docs/page-api.md, each on its own as `panel.js`, under the tsconfig.json that the same page
# documents, next to a copy of the declarations: what a page author copies from there must
# type-check strictly as written. TypeScript comes from the npm registry as one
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Writes the documented tsconfig.json (the json block with "compilerOptions") and each js block
# as example-<n>.js into $work; prints the number of js blocks.
count=$(node - "$root/docs/page-api.md" "$work" <<'JS'
const fs = require('fs');
const [doc, out] = process.argv.slice(2);
const blocks = [...fs.readFileSync(doc, 'utf8').matchAll(/^```(\w*)\n([\s\S]*?)^```$/gm)];
const config = blocks.filter(([, lang, text]) => lang === 'json' && text.includes('"compilerOptions"'));
if (config.length !== 1) throw new Error(`expected one documented tsconfig.json, found ${config.length}`);
fs.writeFileSync(`${out}/tsconfig.json`, config[0][2]);
const examples = blocks.filter(([, lang]) => lang === 'js');
examples.forEach(([, , text], i) => fs.writeFileSync(`${out}/example-${i + 1}.js`, text));
console.log(examples.length);
JS
) || fail "could not read the examples of docs/page-api.md"
[ "$count" -gt 0 ] || fail "docs/page-api.md has no JavaScript example"
cp "$root/docs/fomel-desktop.d.ts" "$work/"
# The pages of tests/types/ check the declarations themselves under the same configuration.
pages=()
for ((n = 1; n <= count; n++)); do pages+=("$work/example-$n.js"); done
pages+=("$root"/tests/types/*.js)
failed=0
for page in "${pages[@]}"; do
  cp "$page" "$work/panel.js"
  if ! (cd "$work" && node "$cache/package/lib/tsc.js" -p tsconfig.json); then
    echo "70-page-types: $(basename "$page") (docs/page-api.md examples are numbered) does not compile; it begins:" >&2
    head -n 3 "$page" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || fail "pages fail the tsconfig.json of docs/page-api.md"
echo "70-page-types: the $count examples of docs/page-api.md and tests/types/ compile under its tsconfig.json"
