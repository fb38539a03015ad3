#!/usr/bin/env bash
# Makes the per-user installer from a build folder: the files of the Debian package (the
# same install rules, stripped), packed behind packaging/user-installer.sh into one
# self-extracting shell script. With --sign the script is signed for the upgrade in the
# layout of docs/installer-format.md (scripts/sign-installer.sh); without it OUT is the
# bare payload, which zentrel-otp-devserver sign-installer/publish-installer can sign.
#
# Usage: scripts/make-installer.sh [--version V] [--sign CERT.pem KEY.pem [CHAIN.pem]] BUILD-DIR OUT
#        scripts/make-installer.sh --version V [--sign ...] --tree DIR OUT
#   --version V  the version the installer states and records (default: the build's own);
#                a test or a demonstration may set another one without building again
#   --tree DIR   packs DIR (libexec/ and share/ as the install rules make them under /usr)
#                instead of a build's install rules: tests make installers of small files
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

version="" cert="" key="" chain="" tree=""
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version=$2; shift 2 ;;
        --sign)
            cert=$2 key=$3
            shift 3
            if [ $# -gt 2 ]; then chain=$1; shift; fi
            ;;
        --tree) tree=$2; shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ -n "$tree" ] && [ $# -eq 1 ] && [ -n "$version" ]; then
    build="" out=$1
elif [ -z "$tree" ] && [ $# -eq 2 ]; then
    build=$(cd "$1" && pwd) out=$2
else
    sed -n 's/^# \(Usage: \)\{0,1\} *scripts/usage: scripts/p' "$0" >&2
    exit 2
fi
mkdir -p "$(dirname "$out")"

if [ -z "$version" ]; then
    # The version the build's programs report.
    version=$(awk -F'[ =;]+' '/kVersion(Major|Minor|Patch) =/ { v = v (v == "" ? "" : ".") $(NF - 1) }
                              END { print v }' "$build/generated/BuildSettings.h")
fi
if ! [[ $version =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]]; then
    echo "not a dotted version: '$version'" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$tree" ]; then
    usr=$(cd "$tree" && pwd)
else
    # The package's install rules, into a folder of our own (DESTDIR keeps /etc there too).
    DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --strip >"$work/install.log" ||
        { cat "$work/install.log" >&2; exit 1; }
    usr="$work/stage/usr"
fi
for needed in libexec/zentrel-otp/zentrel-otp libexec/zentrel-otp/language.json \
    share/applications/zentrel-otp.desktop share/zentrel-otp/autostart/zentrel-otp.desktop; do
    [ -f "$usr/$needed" ] || { echo "the install rules made no $needed" >&2; exit 1; }
done
# Fixed owner, order and times, so the same build gives the same archive. The system
# settings file's man page stays with the package, which alone ships that file.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --exclude=share/man/man5 \
    -C "$usr" -cf - libexec share | gzip -9n >"$work/archive.tar.gz"
archive_bytes=$(stat -c %s "$work/archive.tar.gz")
archive_sha256=$(sha256sum "$work/archive.tar.gz" | cut -d' ' -f1)
sed -e "s/@VERSION@/$version/g" -e "s/@ARCHIVE_BYTES@/$archive_bytes/g" \
    -e "s/@ARCHIVE_SHA256@/$archive_sha256/g" "$here/packaging/user-installer.sh" >"$work/header"
if grep -q '@[A-Z0-9_]*@' "$work/header"; then
    echo "packaging/user-installer.sh has a placeholder this script does not fill" >&2
    exit 1
fi
cat "$work/header" "$work/archive.tar.gz" >"$work/payload"
chmod 0755 "$work/payload"

if [ -n "$cert" ]; then
    bash "$here/scripts/sign-installer.sh" "$work/payload" "$version" "$cert" "$key" \
        "$work/signed" ${chain:+"$chain"}
    chmod 0755 "$work/signed"
    mv -f "$work/signed" "$out"
else
    mv -f "$work/payload" "$out"
fi
echo "installer for version $version: $out" >&2
