#!/usr/bin/env bash
# Signs an installer for the program's upgrade with the OpenSSL command line alone, in the
# layout of docs/installer-format.md: payload || statement || detached CMS signature (DER)
# over payload || statement || 32-byte trailer.
# Usage: scripts/sign-installer.sh PAYLOAD VERSION SIGNER-CERT.pem SIGNER-KEY.pem OUT [CHAIN.pem]
set -euo pipefail
if [ $# -lt 5 ] || [ $# -gt 6 ]; then
    echo "usage: $0 PAYLOAD VERSION SIGNER-CERT.pem SIGNER-KEY.pem OUT [CHAIN.pem]" >&2
    exit 2
fi
payload=$1 version=$2 cert=$3 key=$4 out=$5 chain=${6:-}
if ! [[ $version =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]]; then
    echo "not a dotted version: $version" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
payload_len=$(stat -c %s -- "$payload")
printf 'zotp-installer\nversion=%s\npayload-length=%s\n' "$version" "$payload_len" >"$work/statement"
cat -- "$payload" "$work/statement" >"$work/content"
extra=()
[ -n "$chain" ] && extra=(-certfile "$chain")
openssl cms -sign -binary -outform DER -in "$work/content" -signer "$cert" -inkey "$key" \
    "${extra[@]}" -out "$work/signature"
statement_len=$(stat -c %s "$work/statement")
signature_len=$(stat -c %s "$work/signature")
perl -e 'print pack("Q>NNNN", @ARGV), "ZOTPINS1"' \
    "$payload_len" "$statement_len" "$signature_len" 1 0 >"$work/trailer"
cat "$work/content" "$work/signature" "$work/trailer" >"$work/out"
mv -f "$work/out" "$out"
