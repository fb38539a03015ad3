#!/usr/bin/env bash
# Builds everything, starts the development OTP server on loopback and runs the program
# against it. The first run makes a development server with a demo user and enrols a
# demo PC for it, so the program can be unlocked at once.
#
# Everything lives in a development folder of its own (default
# ${XDG_DATA_HOME:-~/.local/share}/zentrel-otp-dev), which also serves as the program's
# data folder: a real enrolment in ~/.local/share/Zentrel is never touched.
#
# Usage: scripts/run.sh            the tray program (the code on the terminal when there is no display)
#        scripts/run.sh --code     only print the current code of the demo enrolment
set -euo pipefail
cd "$(dirname "$0")/.."

mode=program
[ "${1:-}" = "--code" ] && mode=code

bash scripts/build.sh build zentrel-otp zentrel-otp-cli zentrel-otp-devserver zotp_language_json >&2
bin="$PWD/build/bin"

dev="${ZOTP_DEV_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/zentrel-otp-dev}"
server_dir="$dev/server"
port="${ZOTP_DEV_PORT:-8443}"
# Development values of the demo account, shown to the person running the demonstration.
login=demo
password="demo-password"
pin=123456

mkdir -p "$dev"
chmod 700 "$dev"
if [ ! -f "$server_dir/ca.pem" ]; then
    "$bin/zentrel-otp-devserver" init --data "$server_dir" >&2
    printf '%s\n' "$password" | "$bin/zentrel-otp-devserver" add-user "$login" --data "$server_dir" >&2
    "$bin/zentrel-otp-devserver" announce 2.0.2 "https://localhost:$port/download/ZentrelOtp64SetUp" \
        --data "$server_dir" >&2
fi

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
mkdir -p "$XDG_DATA_HOME"

# Enrols the demo PC through the same requests the registration dialog makes; the
# captcha is read back from the development server, which allows that for its own data.
if [ ! -f "$XDG_DATA_HOME/Zentrel/ZentrelOTP64/config.json" ]; then
    coproc ENROL { "$bin/zentrel-otp-cli" enrol "$login" --save "$dev/captcha.jpg" 2>/dev/null; }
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
fi

echo "Development server: https://localhost:$port (log: $log)" >&2
echo "Demo PIN: $pin" >&2

show_code() {
    code="$(printf '%s\n' "$pin" | "$bin/zentrel-otp-cli" code)"
    echo "Current code: $code"
    "$bin/zentrel-otp-devserver" verify "$login" "$code" --data "$server_dir" |
        sed 's/^/Server verify: /'
}

if [ "$mode" = code ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    [ "$mode" = code ] || echo "No display: showing the code on the terminal instead." >&2
    show_code
    exit 0
fi

# Windows are placed at a remembered position, which Wayland does not allow: use XWayland.
[ -n "${WAYLAND_DISPLAY:-}" ] && export QT_QPA_PLATFORM=xcb
echo "Starting the tray program (double-click the tray icon, then enter the PIN)." >&2
"$bin/zentrel-otp"
