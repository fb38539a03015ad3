#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache clang-format clang libclang-rt-dev
  libssl-dev openssl ca-certificates
  libcpp-httplib-dev libjsoncpp-dev libjpeg-dev libsqlite3-dev zlib1g-dev libbrotli-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  oathtool xvfb xauth x11-utils xclip dbus imagemagick fonts-wqy-microhei openbox
  libxcb1-dev libdbus-1-dev libinih-dev curl
  libsodium-dev libtss2-dev libtss2-tcti-swtpm0 swtpm swtpm-tools tpm2-tools argon2
  dpkg-dev lintian desktop-file-utils man-db appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
