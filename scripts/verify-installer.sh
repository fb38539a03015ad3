#!/usr/bin/env bash
# Checks a signed installer (docs/installer-format.md) with the OpenSSL command line, as the
# program does before an upgrade: the trailer and statement, a detached CMS signature with
# one signer over payload || statement, the signer chaining to the given code-signing
# anchor alone (no other CA of the machine), and the signer allowed to sign code (the
# extended key usage codeSigning itself, not a vendor's code-signing usage; a key usage,
# when present, with digitalSignature). It decides as the program does on every file: the
# test zotp_verify_installer_script runs both on the program's table of crafted installers.
# Prints the signed version. With --install it then runs the checked payload, copied into a
# private folder first, so the bytes checked are the bytes run: executed itself, as the
# program executes it (an ELF program as it is, a script by its #! line).
#
# Usage: scripts/verify-installer.sh [--install] FILE ANCHOR.pem
# Exit status: 0 trusted (and, with --install, installed), 1 not trusted, 2 wrong usage;
# with --install, otherwise the installer's own status.
set -euo pipefail

install=no
if [ "${1:-}" = --install ]; then
    install=yes
    shift
fi
if [ $# -ne 2 ]; then
    sed -n 's/^# Usage: /usage: /p' "$0" >&2
    exit 2
fi
file=$1 anchor=$2
refuse() {
    echo "not trusted: $*" >&2
    exit 1
}
[ -f "$file" ] || refuse "$file is not a file"
[ -s "$anchor" ] || refuse "the anchor $anchor is empty or missing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -- "$file" "$work/file"

# Splits the copy by its trailer; prints P S G, or nothing when the trailer is wrong.
lengths=$(perl -e '
    my ($path) = @ARGV;
    open(my $f, "<:raw", $path) or exit 1;
    my $size = -s $f;
    exit 1 if $size < 32;
    seek($f, $size - 32, 0);
    read($f, my $t, 32) == 32 or exit 1;
    my ($p, $s, $g, $layout, $reserved, $magic) = unpack("Q>NNNNa8", $t);
    exit 1 unless $magic eq "ZOTPINS1" && $layout == 1 && $reserved == 0;
    exit 1 unless $s >= 1 && $s <= 256 && $g >= 1 && $g <= 65536;
    exit 1 unless $p + $s + $g + 32 == $size;
    print "$p $s $g\n";' "$work/file") || refuse "no complete trailer"
read -r p s g <<<"$lengths"
head -c "$p" "$work/file" >"$work/payload"
tail -c "+$((p + 1))" "$work/file" | head -c "$s" >"$work/statement"
tail -c "+$((p + s + 1))" "$work/file" | head -c "$g" >"$work/signature"
cat "$work/payload" "$work/statement" >"$work/content"

version=$(perl -e '
    local $/; open(my $f, "<:raw", $ARGV[0]) or exit 1; my $text = <$f>;
    exit 1 unless $text =~ /\Azotp-installer\nversion=([0-9]{1,9}(?:\.[0-9]{1,9}){0,7})\npayload-length=(0|[1-9][0-9]*)\n\z/;
    exit 1 unless $2 == $ARGV[1];
    print "$1\n";' "$work/statement" "$p") || refuse "the statement is malformed"

# A SignedData whose content is left out (detached): one that carries content signs those
# bytes, not the file's. Reading stops at the answer, however long the content.
structure=$( (openssl cms -cmsout -print -inform DER -in "$work/signature" 2>/dev/null || true) |
    awk 'NR == 2 { type = $0 } /^    encapContentInfo:/ { e = 1; next }
         e && /^      eContent:/ { print type; print $0; exit }')
grep -Eqx ' *contentType: pkcs7-signedData \(1\.2\.840\.113549\.1\.7\.2\)' <<<"$structure" &&
    grep -Eqx ' *eContent: <ABSENT>' <<<"$structure" ||
    refuse "the signature is not a detached CMS SignedData"

# Only the anchor is trusted: the default CA file, folder and store stay out.
openssl cms -verify -binary -inform DER -in "$work/signature" -content "$work/content" \
    -CAfile "$anchor" -no-CApath -no-CAstore -partial_chain -purpose any \
    -signer "$work/signer.pem" -out /dev/null 2>"$work/openssl.log" ||
    refuse "the signature does not verify against $anchor ($(head -n 1 "$work/openssl.log"))"
[ "$(grep -c 'BEGIN CERTIFICATE' "$work/signer.pem")" -eq 1 ] || refuse "not exactly one signer"
# The usages as OpenSSL names them, one a line: "Code Signing" is the codeSigning usage
# alone (vendors' usages have names of their own, such as "Microsoft Individual Code
# Signing"; unknown ones are printed as numbers).
usages() { # extension
    openssl x509 -in "$work/signer.pem" -noout -ext "$1" 2>/dev/null |
        tail -n +2 | tr ',' '\n' | sed -e 's/^ *//' -e 's/ *$//'
}
usages extendedKeyUsage | grep -Fqx 'Code Signing' ||
    refuse "the signer's certificate does not allow code signing (extended key usage codeSigning)"
key_usage=$(usages keyUsage)
if [ -n "$key_usage" ] && ! grep -Fqx 'Digital Signature' <<<"$key_usage"; then
    refuse "the signer's key usage does not allow digital signatures"
fi

echo "trusted: version $version"
if [ "$install" = yes ]; then
    # The program executes the payload itself; the kernel runs an ELF program or a script
    # by its #! line, and refuses anything else, so this does too (a shell would run a file
    # without #! as a script of its own).
    case "$(head -c 4 "$work/payload" | od -An -c | tr -d ' ')" in
        '177ELF' | '#!'*) ;;
        *) echo "not installed: the payload is neither an ELF program nor a #! script" >&2
           exit 1 ;;
    esac
    chmod 0700 "$work/payload"
    status=0
    (exec -a ZentrelOtp64SetUp "$work/payload") || status=$?
    exit "$status"
fi
