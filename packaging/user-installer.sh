#!/bin/sh
# Zentrel OTP per-user installer, version @VERSION@.
#
# Installs the tray program and its companion for the user running it, with no root rights:
#   ~/.local/libexec/zentrel-otp/   the programs and language.json
#   ~/.local/bin/                   links to zentrel-otp and zentrel-otp-cli
#   ~/.local/share/                 menu and software-centre entries, theme icons, man
#                                   pages, documents
#   ~/.config/autostart/            the entry that starts the program in the tray at login
# ($XDG_DATA_HOME and $XDG_CONFIG_HOME are followed when set; ZOTP_INSTALL_HOME names
# another home folder to install into, with the default folders under it.)
#
# An older per-user installation is replaced in place, also while its program runs: every
# file is written beside its old one and renamed over it, so a running program keeps its
# old file. A newer installation is never replaced by an older one (exit status 3); the
# same version installs again, which repairs a damaged installation.
#
# Usage: sh THIS-FILE [--uninstall]
# Exit status: 0 done, 1 failed, 2 wrong usage, 3 refused (a newer version is installed).
#
# This script is followed by a gzip'ed tar archive of @ARCHIVE_BYTES@ bytes
# (SHA-256 @ARCHIVE_SHA256@); whatever follows the archive is not read.
set -eu
umask 022

version='@VERSION@'
archive_bytes='@ARCHIVE_BYTES@'
archive_sha256='@ARCHIVE_SHA256@'
name=zentrel-otp

say() { printf '%s\n' "$name installer: $*"; }
die() {
    printf '%s\n' "$name installer: $1" >&2
    exit "${2:-1}"
}

action=install
case "${1:-}" in
    "") ;;
    --uninstall) action=uninstall ;;
    --version) printf '%s\n' "$version"; exit 0 ;;
    *) die "usage: sh $0 [--uninstall | --version]" 2 ;;
esac

# Where everything goes. A home folder or a folder with a line break in its name cannot
# be written into a desktop entry safely, so it is refused.
if [ -n "${ZOTP_INSTALL_HOME:-}" ]; then
    home=$ZOTP_INSTALL_HOME
    data_home=$home/.local/share
    config_home=$home/.config
else
    home=${HOME:-}
    data_home=${XDG_DATA_HOME:-$home/.local/share}
    config_home=${XDG_CONFIG_HOME:-$home/.config}
fi
case "$home" in /*) ;; *) die "no absolute home folder (HOME=$home)" ;; esac
case "$data_home" in /*) ;; *) data_home=$home/.local/share ;; esac
case "$config_home" in /*) ;; *) config_home=$home/.config ;; esac
nl='
'
case "$home$data_home$config_home" in *"$nl"*) die "a folder name holds a line break" ;; esac

libexec_dir=$home/.local/libexec/$name
bin_dir=$home/.local/bin
autostart_dir=$config_home/autostart
version_file=$libexec_dir/installed-version
manifest=$libexec_dir/installed-files

# Dotted versions compare as numbers, part by part; a missing part counts as 0.
# Prints -1, 0 or 1 as $1 is older, equal or newer than $2.
compare_versions() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, "."); m = split(b, y, ".")
        if (m > n) n = m
        for (i = 1; i <= n; i++) {
            p = (i in x) ? x[i] + 0 : 0; q = (i in y) ? y[i] + 0 : 0
            if (p < q) { print -1; exit } if (p > q) { print 1; exit }
        }
        print 0 }'
}

is_version() {
    printf '%s\n' "$1" | grep -Eqx '[0-9]{1,9}(\.[0-9]{1,9}){0,7}'
}

# The version installed now: the record of the last per-user installation, or what the
# installed program says of itself; empty when there is none.
installed_version() {
    if [ -f "$version_file" ]; then
        head -n 1 -- "$version_file"
    elif [ -x "$libexec_dir/$name" ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$libexec_dir/$name" --version 2>/dev/null |
            awk 'NR == 1 { print $2 }'
    fi
}

# A file of the desktop entry's Exec line: a path with only plain characters as it is,
# any other quoted, with the entry's own escapes of backslash and percent.
exec_word() {
    if printf '%s' "$1" | grep -Eqx '[A-Za-z0-9/._+-]+'; then
        printf '%s' "$1"
    else
        printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')"
    fi
}

# A string value of a desktop entry (TryExec): only the backslash is escaped.
string_value() {
    printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

# Puts a new file in place of dest: written beside it, then renamed over it, so whoever
# has the old file open or running keeps it whole.
place_file() { # source dest mode
    tmp=$(dirname -- "$2")/.$name-new.$$
    cp -- "$1" "$tmp"
    chmod "$3" "$tmp"
    mv -Tf -- "$tmp" "$2"
    printf '%s\n' "$2" >>"$new_manifest"
}

place_link() { # target dest
    tmp=$(dirname -- "$2")/.$name-new.$$
    rm -f -- "$tmp"
    ln -s -- "$1" "$tmp"
    mv -Tf -- "$tmp" "$2"
    printf '%s\n' "$2" >>"$new_manifest"
}

# Removes the folders that the installation made and that are empty now, deepest first.
remove_empty_folders() {
    for folder in "$libexec_dir" "$home/.local/libexec" "$bin_dir" "$autostart_dir" \
        "$data_home/applications" "$data_home/doc/$name" "$data_home/doc" \
        "$data_home/man/man1" "$data_home/man" "$data_home/metainfo"; do
        rmdir -- "$folder" 2>/dev/null || true
    done
    for folder in "$data_home"/icons/hicolor/*/apps "$data_home"/icons/hicolor/* \
        "$data_home/icons/hicolor" "$data_home/icons"; do
        [ -d "$folder" ] && rmdir -- "$folder" 2>/dev/null || true
    done
}

if [ "$action" = uninstall ]; then
    [ -f "$manifest" ] || die "no per-user installation of $name in $home"
    while IFS= read -r file; do
        case "$file" in "$home"/* | "$data_home"/* | "$config_home"/*) rm -f -- "$file" ;; esac
    done <"$manifest"
    rm -f -- "$manifest" "$version_file"
    remove_empty_folders
    say "removed the per-user installation from $home"
    exit 0
fi

is_version "$version" || die "this installer names no valid version ($version)"
installed=$(installed_version || true)
if [ -n "$installed" ] && is_version "$installed"; then
    if [ "$(compare_versions "$version" "$installed")" -lt 0 ]; then
        die "version $installed is installed in $home; this installer has the older $version and does not replace it" 3
    fi
fi

# The archive follows the line after the marker at the end of this script. $0 is this
# file (also /dev/fd/N when run from a memory file); the archive is checked before use.
work=$(mktemp -d "${TMPDIR:-/tmp}/$name-install.XXXXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 1' HUP INT TERM
line=$(awk '/^__ZOTP_ARCHIVE_BELOW__$/ { print NR + 1; exit }' "$0")
[ -n "$line" ] || die "the archive is missing from $0"
tail -n "+$line" -- "$0" | head -c "$archive_bytes" >"$work/archive.tar.gz"
[ "$(wc -c <"$work/archive.tar.gz")" -eq "$archive_bytes" ] || die "the archive is truncated"
echo "$archive_sha256  $work/archive.tar.gz" | sha256sum --check --status ||
    die "the archive is damaged"
mkdir "$work/files"
tar -xzf "$work/archive.tar.gz" -C "$work/files" --no-same-owner --no-same-permissions
files=$work/files
[ -x "$files/libexec/$name/$name" ] || die "the archive holds no program"

mkdir -p -- "$libexec_dir" "$bin_dir" "$data_home/applications" "$autostart_dir"
chmod 0755 "$libexec_dir"
new_manifest=$libexec_dir/.$name-manifest.$$
: >"$new_manifest"

# Programs first, then what starts them.
for program in "$files/libexec/$name"/*; do
    base=$(basename -- "$program")
    mode=0644
    [ -x "$program" ] && mode=0755
    place_file "$program" "$libexec_dir/$base" "$mode"
done
for program in "$name" "$name-cli"; do
    place_link "../libexec/$name/$program" "$bin_dir/$program"
done

(cd "$files/share" && find . -type f ! -path "./$name/autostart/*" ! -path './applications/*') |
    while IFS= read -r file; do
        file=${file#./}
        mkdir -p -- "$(dirname -- "$data_home/$file")"
        place_file "$files/share/$file" "$data_home/$file" 0644
    done

# The entries start the program by its per-user path, which need not be on the PATH.
program_path=$bin_dir/$name
exec_line="Exec=$(exec_word "$program_path")"
try_line="TryExec=$(string_value "$program_path")"
rewrite_entry() { # source dest
    while IFS= read -r entry_line || [ -n "$entry_line" ]; do
        case "$entry_line" in
            Exec=*) printf '%s\n' "$exec_line" ;;
            TryExec=*) printf '%s\n' "$try_line" ;;
            *) printf '%s\n' "$entry_line" ;;
        esac
    done <"$1" >"$work/entry"
    place_file "$work/entry" "$2" 0644
}
rewrite_entry "$files/share/applications/$name.desktop" "$data_home/applications/$name.desktop"
rewrite_entry "$files/share/$name/autostart/$name.desktop" "$autostart_dir/$name.desktop"

# Files of the older installation that this version no longer has go away; the records
# themselves are replaced below, never removed.
printf '%s\n' "$version_file" "$manifest" >>"$new_manifest"
if [ -f "$manifest" ]; then
    while IFS= read -r file; do
        grep -Fqx -- "$file" "$new_manifest" && continue
        case "$file" in "$home"/* | "$data_home"/* | "$config_home"/*) rm -f -- "$file" ;; esac
    done <"$manifest"
fi
printf '%s\n' "$version" >"$work/version"
chmod 0644 "$work/version" "$new_manifest"
mv -Tf -- "$new_manifest" "$manifest"
cp -- "$work/version" "$libexec_dir/.$name-version.$$"
mv -Tf -- "$libexec_dir/.$name-version.$$" "$version_file"

if [ -z "$installed" ]; then
    say "installed version $version in $home"
elif [ "$installed" = "$version" ]; then
    say "installed version $version again in $home"
else
    say "replaced version $installed with $version in $home"
fi
case ":${PATH:-}:" in
    *":$bin_dir:"*) ;;
    *) say "$bin_dir is not on your PATH; the menu entry and the login start work without it" ;;
esac
exit 0
__ZOTP_ARCHIVE_BELOW__
