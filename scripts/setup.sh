#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian 12, as root).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libwebkitgtk-6.0-dev libgtk-4-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  libbrotli-dev brotli libserialport-dev libcups2-dev libicu-dev
  libgtest-dev libgmock-dev nodejs
  xvfb socat minisign openssl libssl-dev libcpp-httplib-dev iproute2 util-linux
  bubblewrap ca-certificates fonts-dejavu-core
  libx11-dev pulseaudio
  cups cups-daemon cups-client
  mingw-w64 wine wine64
  # Wine's Schannel is GnuTLS, which wine only recommends.
  libgnutls30
  # The Windows builds of the third-party libraries, from Debian's sources
  # (scripts/windows-deps.sh).
  dpkg-dev autoconf automake libtool
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
# A node from elsewhere on PATH serves as well as Debian's.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for pkg in "${missing[@]}"; do [ "$pkg" = nodejs ] || filtered+=("$pkg"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
