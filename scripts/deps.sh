#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need.  Idempotent: runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev
  libsqlite3-dev zlib1g-dev libdeflate-dev nettle-dev libcurl4-openssl-dev
  libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libssl-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev xvfb xauth xdotool openbox
  libuchardet-dev fonts-wqy-microhei qt6-translations-l10n
  libarchive-dev libx11-dev libxtst-dev mold
  libqrencode-dev dbus-daemon openbox
  dosfstools dpkg-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
