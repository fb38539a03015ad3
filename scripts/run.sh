#!/usr/bin/env bash
# Builds everything, starts the development OTP server on loopback and runs the program
# against it. On a first run the PC is not enrolled: the program opens with the
# registration dialog, and the demo account printed here registers it.
#
# Everything lives in a development folder of its own (default
# ${XDG_DATA_HOME:-~/.local/share}/zentrel-otp-dev), which also serves as the program's
# data folder: a real enrolment in ~/.local/share/Zentrel is never touched.
#
# Usage: scripts/run.sh             the tray program; a new PC registers through its dialog
#        scripts/run.sh --enrolled  enrol the demo PC first (PIN 123456), for a code at once
#        scripts/run.sh --code      only print the current code of the demo enrolment
#        scripts/run.sh --upgrade   build the next version from this tree too, install this
#                                   version for a demo user with the per-user installer,
#                                   publish the next one's signed installer and start the
#                                   installed program: the unlock dialog offers the upgrade
set -euo pipefail
cd "$(dirname "$0")/.."

mode=program
enrol_first=no
upgrade=no
case "${1:-}" in
    "") ;;
    --enrolled) enrol_first=yes ;;
    --code) mode=code enrol_first=yes ;;
    --upgrade) enrol_first=yes upgrade=yes ;;
    *) sed -n '/^# Usage:/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac

targets=(zentrel-otp zentrel-otp-cli zentrel-otp-devserver zotp_language_json)
# The per-user installer takes everything the package has.
[ "$upgrade" = yes ] && targets+=(zentrel-otp-cli-full zotp_package_files)
bash scripts/build.sh build "${targets[@]}" >&2
bin="$PWD/build/bin"
program="$bin/zentrel-otp"

dev="${ZOTP_DEV_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/zentrel-otp-dev}"
server_dir="$dev/server"
port="${ZOTP_DEV_PORT:-8443}"
# Development values of the demo account, shown to the person running the demonstration.
login=demo
password="demo-password"
employee=10001
pin=123456

mkdir -p "$dev"
chmod 700 "$dev"
if [ ! -f "$server_dir/ca.pem" ]; then
    "$bin/zentrel-otp-devserver" init --data "$server_dir" >&2
    "$bin/zentrel-otp-devserver" announce 2.0.2 "https://localhost:$port/download/ZentrelOtp64SetUp" \
        --data "$server_dir" >&2
fi
# Every run sets the demo account to the values printed below, also in a folder made by an
# older version of this script.
printf '%s\n' "$password" |
    "$bin/zentrel-otp-devserver" add-user "$login" --employee "$employee" --data "$server_dir" >/dev/null

log="$dev/devserver.log"
"$bin/zentrel-otp-devserver" serve --port "$port" --data "$server_dir" >"$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    grep -q '^listening on' "$log" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
done
grep -q '^listening on' "$log" || { echo "the development server did not start" >&2; exit 1; }

export XDG_DATA_HOME="$dev/home"
export ZOTP_SERVER="localhost:$port"
export ZOTP_TRUST_ANCHOR="$server_dir/ca.pem"
# The development server's own code-signing root: installers it signs are trusted.
export ZOTP_SIGNING_ANCHOR="$server_dir/codesign-ca.pem"
# The Help link opens the development server's own help page.
export ZOTP_HELP_URL="https://localhost:$port/otp/help.html"
mkdir -p "$XDG_DATA_HOME"
config="$XDG_DATA_HOME/Zentrel/ZentrelOTP64/config.json"

# Without a display nobody can answer the registration dialog (or the upgrade's question):
# enrol and show the code on the terminal.
if [ "$mode" = program ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: enrolling the demo PC and showing the code on the terminal instead." >&2
    mode=code enrol_first=yes
fi

# Enrols the demo PC through the same requests the registration dialog makes; the
# captcha is read back from the development server, which allows that for its own data.
enrol_demo() {
    coproc ENROL { "$bin/zentrel-otp-cli" enrol "$login" "$employee" --save "$dev/captcha.jpg" 2>/dev/null; }
    printf '%s\n' "$password" >&"${ENROL[1]}"
    session=""
    while IFS= read -r line <&"${ENROL[0]}"; do
        case "$line" in session=*) session="${line#session=}"; break ;; esac
    done
    answer="$("$bin/zentrel-otp-devserver" captcha-answer "$session" --data "$server_dir")"
    printf '%s\n%s\n%s\n' "$answer" "$pin" "$pin" >&"${ENROL[1]}"
    result="$(cat <&"${ENROL[0]}")"
    wait "$ENROL_PID" || { echo "enrolment failed: $result" >&2; exit 1; }
    echo "Enrolled the demo PC for '$login' on the development server." >&2
}

if [ "$enrol_first" = yes ] && [ ! -f "$config" ]; then
    enrol_demo
fi

echo "Development server: https://localhost:$port (log: $log)" >&2

# The upgrade from this version to the next, both built from this tree and installed by
# the real per-user installer into a home folder of the demonstration's own.
if [ "$upgrade" = yes ] && [ "$mode" = program ]; then
    own="$("$bin/zentrel-otp" --version | awk '{print $2}')"
    next="${own%.*}.$((${own##*.} + 1))"
    echo "Building version $next of this tree in build-next/ (the same sources as $own)" >&2
    next_build="$PWD/build-next"
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    cmake -S . -B "$next_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZOTP_VERSION_OVERRIDE="$next" -DZOTP_BUILD_TESTS=OFF >/dev/null
    cmake --build "$next_build" --parallel "$(nproc)" --target zentrel-otp zentrel-otp-cli \
        zentrel-otp-cli-full zotp_package_files zotp_language_json >&2

    export ZOTP_INSTALL_HOME="$dev/install-home"
    mkdir -p "$ZOTP_INSTALL_HOME"
    installers="$dev/installers"
    mkdir -p "$installers"
    bash scripts/make-installer.sh build "$installers/payload-$own"
    bash scripts/make-installer.sh "$next_build" "$installers/payload-$next"
    "$bin/zentrel-otp-devserver" sign-installer "$installers/payload-$own" "$own" \
        "$installers/zentrel-otp-installer-$own.run" --data "$server_dir" >&2
    # A demonstration run before left the next version installed: start again from $own.
    if [ -f "$ZOTP_INSTALL_HOME/.local/libexec/zentrel-otp/installed-files" ]; then
        sh "$installers/zentrel-otp-installer-$own.run" --uninstall >&2
    fi
    sh "$installers/zentrel-otp-installer-$own.run" >&2
    "$bin/zentrel-otp-devserver" publish-installer "$installers/payload-$next" "$next" \
        --data "$server_dir" >&2
    program="$ZOTP_INSTALL_HOME/.local/bin/zentrel-otp"
    cat >&2 <<EOF
Version $own is installed for the demonstration in $ZOTP_INSTALL_HOME and starts now;
version $next is announced. Open the program from the tray icon (or choose Upgrade in its
menu) and answer Yes; the PIN is $pin. The upgrade dialog downloads the installer of
$next, checks its signature and runs it: it replaces the installed files while the
program runs. Quit the program from its tray menu afterwards: the installed version is
printed then, and starting $program again starts $next.
EOF
fi

show_code() {
    code="$(printf '%s\n' "$pin" | "$bin/zentrel-otp-cli" code)"
    echo "Current code: $code"
    "$bin/zentrel-otp-devserver" verify "$login" "$code" --data "$server_dir" |
        sed 's/^/Server verify: /'
}

if [ "$mode" = code ]; then
    show_code
    exit 0
fi

cat >&2 <<EOF
Demo account on the development server:
    login            $login
    password         $password
    employee number  $employee
EOF
if [ -f "$config" ]; then
    cat >&2 <<EOF
This PC is enrolled already: the program asks for the PIN chosen then ($pin after
--enrolled). To register anew, choose re-registration in the unlock dialog, or delete
$config
EOF
else
    cat >&2 <<EOF
This PC is not enrolled: the program opens with the registration dialog. Type the demo
account and the four digits of the picture (double-click the picture for a new one),
press Register, choose a PIN of at least six characters, and the code appears.
EOF
fi
cat >&2 <<EOF
The digits of the picture on screen, should they be hard to read:
    $bin/zentrel-otp-devserver captcha-answer --latest --data $server_dir
To offer an upgrade, publish a signed installer of a newer version, then choose Upgrade in
the tray menu (or restart and unlock); scripts/run.sh --upgrade shows one with the real
installer, and this stand-in only records its run:
    $bin/zentrel-otp-devserver publish-installer scripts/demo-installer.sh 2.0.3 --data $server_dir
The Help link of the program opens $ZOTP_HELP_URL (the browser does not know the
development server's own CA and asks before showing it).
To see a stale enrolment lead back to registration, run after registering:
    $bin/zentrel-otp-devserver make-stale $login --data $server_dir
then log out and unlock again.
EOF

# Windows are placed at a remembered position, which Wayland does not allow: use XWayland.
[ -n "${WAYLAND_DISPLAY:-}" ] && export QT_QPA_PLATFORM=xcb
echo "Starting the tray program: click the tray icon (or choose Show in its menu)." >&2
"$program" || status=$?
if [ "$upgrade" = yes ]; then
    echo "The demonstration's installation is now: $("$program" --version)" >&2
fi
exit "${status:-0}"
