#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Velvik needs.
# Idempotent: when everything is present it does nothing and asks nothing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins
    qt6-qpa-plugins libgl-dev
    libtbb-dev liblz4-dev libzip-dev zlib1g-dev nlohmann-json3-dev
    libgif-dev libheif-dev libjpeg-dev libtiff-dev liblcms2-dev libdeflate-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev
    desktop-file-utils shared-mime-info unzip xvfb xauth xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
