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
#        scripts/run.sh --upgrade   enrol the demo PC, publish a signed demo installer of the
#                                   next version, and start: the unlock dialog offers it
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

bash scripts/build.sh build zentrel-otp zentrel-otp-cli zentrel-otp-devserver zotp_language_json >&2
bin="$PWD/build/bin"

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

# Without a display nobody can answer the registration dialog: enrol for the terminal.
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

# The next version after the program's own, signed by the development server and announced.
if [ "$upgrade" = yes ]; then
    own="$("$bin/zentrel-otp" --version | awk '{print $2}')"
    next="${own%.*}.$((${own##*.} + 1))"
    "$bin/zentrel-otp-devserver" publish-installer scripts/demo-installer.sh "$next" \
        --data "$server_dir" >&2
    cat >&2 <<EOF
Version $next is announced (the program is $own). Open the program from the tray icon
(or choose Upgrade in its menu) and answer Yes; the PIN is $pin:
the upgrade dialog downloads the demo installer, checks its signature and runs it; it
records its run in $XDG_DATA_HOME/zentrel-otp-demo-installer.log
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
the tray menu (or restart and unlock):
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
"$bin/zentrel-otp"
