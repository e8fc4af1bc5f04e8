#!/usr/bin/env bash
# The signing tool against OpenSSL: it reads the key that `openssl genpkey -algorithm ed25519`
# writes, derives the same public key, and OpenSSL verifies its signatures of its messages; the
# message's digest is the SHA-512 of the whole installer. Bad keys and files fail with a message.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
check() {  # check <what> <expected> <actual>
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null
openssl pkey -in key.pem -pubout -out pub.pem
check "public key" "$(openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64 -w0)" \
      "$("$tool" public-key key.pem)"

# 2.5 MiB: more than one of the tool's read buffers.
head -c 2621440 /dev/urandom > installer
name='../My Setup (2).AppImage'
"$tool" message "$name" installer > message
check "message size" $((16 + 8 + ${#name} + 8 + 64)) "$(stat -c %s message)"
check "message digest" "$(sha512sum installer | cut -d' ' -f1)" \
      "$(tail -c 64 message | od -An -tx1 -v | tr -d ' \n')"
check "message count" "$(printf '%016x' 2621440)" \
      "$(head -c $((16 + 8 + ${#name} + 8)) message | tail -c 8 | od -An -tx1 -v | tr -d ' \n')"

"$tool" sign key.pem "$name" installer | base64 -d > signature
check "signature size" 64 "$(stat -c %s signature)"
check "OpenSSL verifies" "Signature Verified Successfully" \
      "$(openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -in message -sigfile signature)"
"$tool" message "${name}x" installer > other-message
check "OpenSSL refuses another name" "Signature Verification Failure" \
      "$(openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -in other-message \
           -sigfile signature 2>/dev/null || true)"

openssl genpkey -algorithm ed25519 -aes-256-cbc -pass pass:x -out encrypted.pem 2>/dev/null
openssl genpkey -algorithm x25519 -out x25519.pem 2>/dev/null
for bad in pub.pem encrypted.pem x25519.pem installer; do
  set +e
  out=$("$tool" sign "$bad" x.deb installer 2>&1 >/dev/null)
  code=$?
  set -e
  check "$bad: exit status" 1 "$code"
  check "$bad: message" "sign-update: $bad: not an unencrypted Ed25519 private key in PEM form (make one with \`openssl genpkey -algorithm ed25519 -out key.pem\`)" "$out"
done
set +e
out=$("$tool" sign key.pem x.deb missing 2>&1 >/dev/null); code=$?
set -e
check "missing installer" "1 sign-update: missing: No such file or directory (os error 2)" "$code $out"
set +e
"$tool" sign key.pem x.deb >/dev/null 2>&1; code=$?
set -e
check "usage" 2 "$code"

[ "$failures" -eq 0 ] && echo "sign-update: all checks passed"
exit "$failures"
