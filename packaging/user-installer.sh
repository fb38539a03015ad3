#!/bin/sh
# Zentrel OTP per-user installer, version @VERSION@.
#
# Installs the tray program and its companion for the user running it, with no root rights:
#   ~/.local/libexec/zentrel-otp/   the programs, language.json and the installation's records
#   ~/.local/bin/                   zentrel-otp and zentrel-otp-cli, small starters (below)
#   ~/.local/share/                 menu and software-centre entries, theme icons, man
#                                   pages, documents
#   ~/.config/autostart/            the entry that starts the program in the tray at login
# ($XDG_DATA_HOME and $XDG_CONFIG_HOME are followed when set; ZOTP_INSTALL_HOME names
# another home folder to install into, with the default folders under it.)
#
# Only what it wrote is its own. The record (installed-files) names the folders installed
# to, the folders it made and every file it wrote with the SHA-256 of what it wrote. A file
# counts as the installation's only while it is a recorded path inside a recorded folder and
# still holds what was written: a file the user had there before, or changed since (an
# autostart entry switched off with Hidden=true, an own menu entry or starter in
# ~/.local/bin), is never replaced or removed, so an entry switched off stays off.
#
# An older per-user installation is replaced in place, also while its program runs. Every
# new file is first written beside its old one under a name made by mktemp (nothing can be
# planted there beforehand), the record then names both the old and the new files, and only
# then are the new files renamed over the old ones, so a running program keeps its old file.
# All temporary files and the work folder sit beside the installed files with names starting
# ".zentrel-otp-"; the folders of the record are cleared of such names by the next run and by
# --uninstall, so a run stopped at any point, even by SIGKILL, leaves nothing behind for good
# and nothing --uninstall would not find. A run stopped while it renames leaves whole files
# of both versions, and the record says so ("pending"); running it again completes it.
#
# A newer installation is never replaced by an older one (exit status 3); the same version
# installs again, which repairs a damaged installation. Nor does it install over the
# zentrel-otp package of the same or a newer version (exit status 3): the per-user entries
# would hide the package's. When the package is updated past a per-user installation later,
# the starters in ~/.local/bin, which the per-user entries run, start the package's program.
#
# Usage: sh THIS-FILE [--uninstall | --version]
# Exit status: 0 done, 1 failed, 2 wrong usage, 3 refused (the same or a newer version is
# installed: a newer one for this user, or the package for all users).
#
# This script is followed by a gzip'ed tar archive of @ARCHIVE_BYTES@ bytes
# (SHA-256 @ARCHIVE_SHA256@); whatever follows the archive is not read.
set -eu
umask 022

version='@VERSION@'
archive_bytes='@ARCHIVE_BYTES@'
archive_sha256='@ARCHIVE_SHA256@'
name=zentrel-otp
record_head="$name installed-files 2"

say() { printf '%s\n' "$name installer: $*"; }
warn() { printf '%s\n' "$name installer: $*" >&2; }
die() {
    warn "$1"
    exit "${2:-1}"
}

action=install
case "${1:-}" in
    "") ;;
    --uninstall) action=uninstall ;;
    --version) printf '%s\n' "$version"; exit 0 ;;
    *) die "usage: sh $0 [--uninstall | --version]" 2 ;;
esac

nl='
'
# Prints a folder name without repeated or trailing slashes. Desktop entries and the record
# hold folder names as they are, so a name with a control character (line feed, TAB, CR,
# DEL ...) or with bytes that are not UTF-8 text is refused, as are . and .. in it.
clean_folder() { # what path
    case "$2" in *"$nl"*) die "$1 ($2) holds a line break; $name cannot be installed there" ;; esac
    if printf '%s' "$2" | LC_ALL=C grep -q "[[:cntrl:]]\|$(printf '\302')[$(printf '\200-\237')]"; then
        die "$1 holds a control character (such as TAB, CR or DEL); $name cannot be installed there"
    fi
    if ! printf '%s' "$2" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
        die "$1 is not UTF-8 text; $name cannot be installed there"
    fi
    set -- "$1" "$(printf '%s' "$2" | tr -s /)"
    case "$2" in /) ;; */) set -- "$1" "${2%/}" ;; esac
    case "$2/" in */./* | */../*) die "$1 ($2) holds . or .. as a folder name" ;; esac
    printf '%s' "$2"
}

# Where everything goes.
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
home=$(clean_folder "the home folder" "$home")
data_home=$(clean_folder "the data folder (XDG_DATA_HOME)" "$data_home")
config_home=$(clean_folder "the settings folder (XDG_CONFIG_HOME)" "$config_home")

libexec_dir=$home/.local/libexec/$name
bin_dir=$home/.local/bin
autostart_dir=$config_home/autostart
version_file=$libexec_dir/installed-version
manifest=$libexec_dir/installed-files

# The zentrel-otp package, as dpkg records it. ZOTP_PACKAGE_ROOT (a test seam) puts a fake
# system under a folder: its dpkg database and its /usr.
package_root=${ZOTP_PACKAGE_ROOT:-}
package_admindir=$package_root/var/lib/dpkg
package_libexec=$package_root/usr/libexec/$name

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

# The version of the installed zentrel-otp package (its upstream part, without epoch and
# Debian revision), or nothing when dpkg knows of none or its program is missing.
package_version() {
    [ -x "$package_libexec/$name" ] || return 0
    command -v dpkg-query >/dev/null 2>&1 || return 0
    dpkg-query --admindir="$package_admindir" -W -f '${db:Status-Abbrev} ${Version}\n' \
        "$name" 2>/dev/null | awk '$1 ~ /^[a-z]i$/ {
            v = $2; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v)
            if (match(v, /^[0-9]+(\.[0-9]+)*/)) print substr(v, 1, RLENGTH); exit }'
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

# Sets hash to the SHA-256 of a file.
file_hash() {
    hash=$(sha256sum <"$1")
    hash=${hash%% *}
}

# Reads a record into record (its lines) and record_folders (the folders it names).
load_record() { # file
    record=$(cat -- "$1")
    record_folders=""
    set -f
    old_ifs=$IFS
    IFS=$nl
    for record_line in $record; do
        case "$record_line" in "folder /"*) record_folders="$record_folders${record_line#folder }$nl" ;; esac
    done
    IFS=$old_ifs
    set +f
}

# A path the record may name: absolute, without empty, . or .. parts, one of the record's
# folders or inside one.
recorded_path_ok() { # path
    case "$1/" in /*) ;; *) return 1 ;; esac
    case "$1/" in *//* | */./* | */../*) return 1 ;; esac
    set -f
    old_ifs=$IFS
    IFS=$nl
    for record_folder in $record_folders; do
        case "$1/" in "$record_folder"/*) IFS=$old_ifs; set +f; return 0 ;; esac
    done
    IFS=$old_ifs
    set +f
    return 1
}

# The installation's own file: a recorded path, holding what was written there.
is_ours() { # path
    [ -f "$1" ] && [ ! -L "$1" ] || return 1
    recorded_path_ok "$1" || return 1
    file_hash "$1"
    case "$nl$record$nl" in *"${nl}file $hash $1$nl"*) return 0 ;; esac
    return 1
}

# A link of the installer before this one, still pointing where it pointed.
is_our_link() { # path
    [ -L "$1" ] && recorded_path_ok "$1" || return 1
    case "$nl$record$nl" in *"${nl}link $1$nl"*) return 0 ;; esac
    return 1
}

# Writes a whole new record from the standard input: a file made by mktemp beside it,
# renamed over it.
write_record() {
    new_record=$(mktemp "$libexec_dir/.$name-record.XXXXXXXXXX")
    cat >"$new_record"
    chmod 0644 "$new_record"
    mv -Tf -- "$new_record" "$manifest"
}

# A record of the installer before this one (one absolute path a line, no folders, no
# hashes) is taken over as this installer's: its files count as its own while they are
# regular files (or links in ~/.local/bin pointing into the private folder) of the names it
# wrote, in the default folders or the ones set now, and autostart entries not switched off.
# Sets record and record_folders as load_record does.
convert_old_record() {
    record_folders=""
    for folder in "$libexec_dir" "$bin_dir" "$home/.local/share" "$data_home" \
        "$home/.config/autostart" "$autostart_dir"; do
        record_folders="$record_folders$folder$nl"
    done
    record="$record_head"
    for folder in "$libexec_dir" "$bin_dir" "$home/.local/share" "$data_home" \
        "$home/.config/autostart" "$autostart_dir"; do
        record="$record${nl}folder $folder"
    done
    for folder in "$libexec_dir" "$home/.local/libexec" "$bin_dir" "$autostart_dir" \
        "$data_home/applications" "$data_home/doc/$name" "$data_home/doc" "$data_home/man/man1" \
        "$data_home/man" "$data_home/metainfo" "$data_home"/icons/hicolor/*/apps \
        "$data_home"/icons/hicolor/* "$data_home/icons/hicolor" "$data_home/icons"; do
        [ ! -d "$folder" ] || record="$record${nl}dir $folder"
    done
    while IFS= read -r path; do
        case "$path" in
            "$libexec_dir"/* | */"$name" | */"$name"-* | */"$name".* | */com.zentrel.otp.* | \
                */doc/"$name"/*) ;;
            *) continue ;;
        esac
        recorded_path_ok "$path" || continue
        if [ -L "$path" ]; then
            case "$(readlink -- "$path")" in
                "../libexec/$name/$name" | "../libexec/$name/$name-cli")
                    record="$record${nl}link $path" ;;
            esac
        elif [ -f "$path" ]; then
            case "$path" in
                */autostart/*.desktop)
                    grep -Eqx 'Hidden=true|X-GNOME-Autostart-enabled=false' "$path" && continue ;;
            esac
            file_hash "$path"
            record="$record${nl}file $hash $path"
        fi
    done <"$manifest"
}

# The record on disk, or the old one taken over.
read_record() {
    if [ "$(head -n 1 -- "$manifest")" = "$record_head" ]; then
        load_record "$manifest"
    else
        convert_old_record
    fi
}

# Removes what stopped runs left: temporary files and work folders (".zentrel-otp-*"
# names, also those of installers before this one) in the private folder and in every
# folder that holds a recorded file.
clear_leftovers() {
    folders=$(
        printf '%s\n' "$libexec_dir"
        printf '%s\n' "$record" | sed -n 's|^file [0-9a-f]* \(/.*\)/[^/]*$|\1|p; s|^link \(/.*\)/[^/]*$|\1|p'
    )
    while IFS= read -r folder; do
        [ "$folder" = "$libexec_dir" ] || recorded_path_ok "$folder" || continue
        set -- "$folder/.$name-"*
        [ -e "$1" ] || [ -L "$1" ] || continue
        rm -rf -- "$@"
    done <<EOF
$(printf '%s\n' "$folders" | sort -u)
EOF
}

# Removes the folders the record says the installer made, deepest first, while empty.
remove_made_folders() { # folders
    printf '%s\n' "$1" | sort -r | while IFS= read -r folder; do
        case "$folder/" in /*) ;; *) continue ;; esac
        case "$folder/" in *//* | */./* | */../*) continue ;; esac
        rmdir -- "$folder" 2>/dev/null || true
    done
}

# The private folder is made first: its records and work folder live there.
make_private_folder() {
    if [ ! -d "$libexec_dir" ]; then
        for folder in "$home/.local" "$home/.local/libexec" "$libexec_dir"; do
            [ -d "$folder" ] && continue
            mkdir -- "$folder"
            made_first="$made_first$folder$nl"
        done
    fi
    chmod 0755 "$libexec_dir"
}

# One installer at a time: a lock on the private folder itself, so no file is needed.
lock_private_folder() {
    command -v flock >/dev/null 2>&1 || return 0
    exec 9<"$libexec_dir"
    flock -n 9 || die "another $name installer is running for $home"
}

# ---------------------------------------------------------------------------- uninstall
if [ "$action" = uninstall ]; then
    if [ ! -d "$libexec_dir" ]; then
        die "no per-user installation of $name in $home"
    fi
    lock_private_folder
    record=""
    record_folders=""
    if [ ! -f "$manifest" ]; then
        clear_leftovers
        rmdir -- "$libexec_dir" "$home/.local/libexec" 2>/dev/null || true
        die "no per-user installation of $name in $home"
    fi
    read_record
    clear_leftovers
    while IFS= read -r line; do
        case "$line" in
            "file "*) path=${line#file * } ;;
            "link "*) path=${line#link } ;;
            *) continue ;;
        esac
        [ -e "$path" ] || [ -L "$path" ] || continue
        case "$path" in "$manifest" | "$version_file") continue ;; esac
        if is_our_link "$path" || is_ours "$path"; then
            rm -f -- "$path"
        elif recorded_path_ok "$path"; then
            say "kept $path: it was changed after it was installed"
        fi
    done <<EOF
$record
EOF
    rm -f -- "$version_file" "$manifest"
    remove_made_folders "$(printf '%s\n' "$record" | sed -n 's/^dir //p')"
    rmdir -- "$libexec_dir" "$home/.local/libexec" 2>/dev/null || true
    say "removed the per-user installation from $home"
    exit 0
fi
# ---------------------------------------------------------------------------- install

is_version "$version" || die "this installer names no valid version ($version)"
installed=$(installed_version || true)
if [ -n "$installed" ] && is_version "$installed"; then
    if [ "$(compare_versions "$version" "$installed")" -lt 0 ]; then
        die "version $installed is installed in $home; this installer has the older $version and does not replace it" 3
    fi
fi
packaged=$(package_version || true)
if [ -n "$packaged" ] && [ "$(compare_versions "$version" "$packaged")" -le 0 ]; then
    hint="start $name from the menu: it is the package's"
    [ -f "$manifest" ] && hint="$hint; to remove the older per-user installation, run this installer with --uninstall"
    die "version $packaged of the $name package is installed for all users; this installer has version $version, which is not newer, and installing it for you would hide the package's program. Nothing was changed: $hint" 3
fi

# The archive follows the line after the marker at the end of this script. $0 is this
# file (also /dev/fd/N when run from a memory file). It is checked before anything is
# written, and its copy is checked again before it is unpacked.
archive_line=$(awk '/^__ZOTP_ARCHIVE_BELOW__$/ { print NR + 1; exit }' "$0")
[ -n "$archive_line" ] || die "the archive is missing from $0"
archive() { tail -n "+$archive_line" -- "$0" | head -c "$archive_bytes"; }
[ "$(archive | wc -c)" -eq "$archive_bytes" ] || die "the archive is truncated"
[ "$(archive | sha256sum | cut -c 1-64)" = "$archive_sha256" ] || die "the archive is damaged"

made_first=""
make_private_folder
lock_private_folder

# From here on a record exists, so --uninstall finds whatever a stopped run wrote.
work=""
if [ ! -f "$manifest" ]; then
    write_record <<EOF
$record_head
$(printf 'folder %s\n' "$libexec_dir" "$bin_dir" "$data_home" "$autostart_dir")
$(printf '%s' "$made_first" | sed -n 's/^\(\/.*\)$/dir \1/p')
EOF
fi
read_record
clear_leftovers
work=$(mktemp -d "$libexec_dir/.$name-work.XXXXXXXXXX")
# Temporary files not yet renamed go away with the work folder; SIGKILL leaves them to the
# next run or to --uninstall, which clear them by their names.
cleanup() {
    if [ -n "$work" ] && [ -f "$work/staged" ]; then
        while IFS= read -r temporary; do
            [ ! -e "$temporary" ] || rm -f -- "$temporary"
        done <"$work/staged"
    fi
    [ -z "$work" ] || rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
: >"$work/staged"


archive >"$work/archive.tar.gz"
[ "$(wc -c <"$work/archive.tar.gz")" -eq "$archive_bytes" ] || die "the archive is truncated"
file_hash "$work/archive.tar.gz"
[ "$hash" = "$archive_sha256" ] || die "the archive is damaged"
mkdir "$work/files" "$work/made"
tar -xzf "$work/archive.tar.gz" -C "$work/files" --no-same-owner --no-same-permissions
files=$work/files
[ -x "$files/libexec/$name/$name" ] || die "the archive holds no program"

# A place is free when nothing is there, or when what is there is this installation's own.
kept_places=""
dests=""
plan() { # mode source (in the work folder) dest
    if { [ ! -e "$3" ] && [ ! -L "$3" ]; } || is_ours "$3" || is_our_link "$3"; then
        printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$work/plan"
        dests="$dests$3$nl"
    else
        kept_places="$kept_places$3$nl"
        return 1
    fi
}

shell_quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# The starters in ~/.local/bin. The per-user menu and autostart entries hide the package's
# entries of the same names, so they start the starter, and the starter starts the newer of
# the two installations (the package's on a tie): a package updated past this installation
# is used at once, without a word, until this installation is upgraded or removed.
write_starter() { # program out
    {
        printf '#!/bin/sh\n'
        printf '# Starts %s of the per-user installation of %s %s, or the %s package'"'"'s\n' \
            "$1" "$name" "$version" "$name"
        printf '# when the package installed for all users is of the same or a newer version.\n'
        printf '# Written by the per-user installer: the user'"'"'s menu and autostart entries\n'
        printf '# hide the package'"'"'s entries of the same names and start this file.\n'
        printf 'own_version=%s\n' "$(shell_quote "$version")"
        printf 'own_program=%s\n' "$(shell_quote "$libexec_dir/$1")"
        printf 'package_program=%s\n' "$(shell_quote "$package_libexec/$1")"
        printf 'package_admindir=%s\n' "$(shell_quote "$package_admindir")"
        cat <<'EOF'
program=$own_program
if [ -x "$package_program" ] && command -v dpkg-query >/dev/null 2>&1; then
    newer=$(dpkg-query --admindir="$package_admindir" -W -f '${db:Status-Abbrev} ${Version}\n' \
        zentrel-otp 2>/dev/null | awk -v own="$own_version" '$1 ~ /^[a-z]i$/ {
            v = $2; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v)
            if (!match(v, /^[0-9]+(\.[0-9]+)*/)) exit
            n = split(substr(v, 1, RLENGTH), x, "."); m = split(own, y, "."); if (m > n) n = m
            for (i = 1; i <= n; i++) {
                p = (i in x) ? x[i] + 0 : 0; q = (i in y) ? y[i] + 0 : 0
                if (p != q) { if (p > q) print "package"; exit }
            }
            print "package"; exit }')
    [ "$newer" = package ] && program=$package_program
fi
exec "$program" "$@"
EOF
    } >"$2"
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

rewrite_entry() { # source out start
    while IFS= read -r entry_line || [ -n "$entry_line" ]; do
        case "$entry_line" in
            Exec=*) printf 'Exec=%s\n' "$(exec_word "$3")" ;;
            TryExec=*) printf 'TryExec=%s\n' "$(string_value "$3")" ;;
            *) printf '%s\n' "$entry_line" ;;
        esac
    done <"$1" >"$2"
}

# The plan: programs first, then what starts them, in the order they are put in place.
: >"$work/plan"
for program in "$files/libexec/$name"/*; do
    mode=0644
    [ -x "$program" ] && mode=0755
    plan "$mode" "files/libexec/$name/${program##*/}" "$libexec_dir/${program##*/}" || true
done
start=$libexec_dir/$name
for program in "$name-cli" "$name"; do
    write_starter "$program" "$work/made/$program"
    if plan 0755 "made/$program" "$bin_dir/$program" && [ "$program" = "$name" ]; then
        start=$bin_dir/$name
    fi
done
(cd "$files/share" && find . -type f ! -path "./$name/autostart/*" ! -path './applications/*') |
    sort >"$work/shared"
while IFS= read -r file; do
    plan 0644 "files/share/${file#./}" "$data_home/${file#./}" || true
done <"$work/shared"
rewrite_entry "$files/share/applications/$name.desktop" "$work/made/menu.desktop" "$start"
rewrite_entry "$files/share/$name/autostart/$name.desktop" "$work/made/autostart.desktop" "$start"
plan 0644 made/menu.desktop "$data_home/applications/$name.desktop" || true
plan 0644 made/autostart.desktop "$autostart_dir/$name.desktop" || true

# The new files' hashes, in the plan's order (names under the work folder are plain).
(cd "$work" && set -f && sha256sum -- $(cut -f 2 plan)) | cut -c 1-64 >"$work/hashes"
paste "$work/hashes" "$work/plan" >"$work/placed"

# The folders to make, outermost first.
folders=""
while IFS='	' read -r mode source dest; do
    folder=${dest%/*}
    while [ ! -d "$folder" ]; do
        case "$nl$folders" in *"$nl$folder$nl"*) break ;; esac
        folders="$folders$folder$nl"
        folder=${folder%/*}
    done
done <"$work/plan"
folders=$(printf '%s' "$folders" | sort)

# The pending record: the old files and the new ones, so that whatever a stop leaves in
# place is found again.
new_files=$(awk -F '\t' '{ print "file " $1 " " $4 }' "$work/placed")
new_head=$(
    printf '%s\n' "$record" | grep '^folder \|^dir ' || true
    printf 'folder %s\n' "$libexec_dir" "$bin_dir" "$data_home" "$autostart_dir"
    [ -z "$folders" ] || printf '%s\n' "$folders" | sed 's/^/dir /'
)
new_head=$(printf '%s\n' "$record_head" "$new_head" | awk '!seen[$0]++')
write_record <<EOF
$new_head
$(printf '%s\n' "$record" | grep '^file \|^link ' || true)
$new_files
pending $version
EOF

[ -z "$folders" ] || while IFS= read -r folder; do
    mkdir -- "$folder"
done <<EOF
$folders
EOF
: >"$work/renames"
while IFS='	' read -r mode source dest; do
    temporary=$(mktemp "${dest%/*}/.$name-new.XXXXXXXXXX")
    printf '%s\n' "$temporary" >>"$work/staged"
    cp -- "$work/$source" "$temporary"
    printf '%s\t%s\t%s\n' "$mode" "$temporary" "$dest" >>"$work/renames"
done <"$work/plan"
for mode in 0644 0755; do
    awk -F '\t' -v mode="$mode" '$1 == mode { print $2 }' "$work/renames" |
        while IFS= read -r temporary; do printf '%s\0' "$temporary"; done |
        xargs -0 -r chmod "$mode" --
done
while IFS='	' read -r mode temporary dest; do
    mv -Tf -- "$temporary" "$dest"
done <"$work/renames"

# Files of the older installation that this version no longer has go away, while they
# are still as it wrote them; the records are replaced below, never removed.
while IFS= read -r line; do
    case "$line" in
        "file "*) path=${line#file * } ;;
        "link "*) path=${line#link } ;;
        *) continue ;;
    esac
    case "$nl$dests$manifest$nl$version_file$nl" in *"$nl$path$nl"*) continue ;; esac
    if is_ours "$path" || is_our_link "$path"; then
        rm -f -- "$path"
    fi
done <<EOF
$record
EOF
new_version=$(mktemp "$libexec_dir/.$name-version.XXXXXXXXXX")
printf '%s\n' "$version" >"$new_version"
chmod 0644 "$new_version"
mv -Tf -- "$new_version" "$version_file"
write_record <<EOF
$new_head
$new_files
EOF
cleanup
trap - EXIT

if [ -z "$installed" ]; then
    say "installed version $version in $home"
elif [ "$installed" = "$version" ]; then
    say "installed version $version again in $home"
else
    say "replaced version $installed with $version in $home"
fi
printf '%s' "$kept_places" | while IFS= read -r place; do
    say "kept $place: it is not a file this installer wrote, or it was changed since"
done
if [ "$start" != "$bin_dir/$name" ]; then
    say "the menu and login entries start $start itself"
fi
case ":${PATH:-}:" in
    *":$bin_dir:"*) ;;
    *) say "$bin_dir is not on your PATH; the menu entry and the login start work without it" ;;
esac
exit 0
__ZOTP_ARCHIVE_BELOW__
