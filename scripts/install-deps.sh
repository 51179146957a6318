#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the benchmark need, from Debian's packages.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
packages=(
    build-essential cmake pkg-config ninja-build clang-format
    clang libc++-dev libc++abi-dev libclang-rt-14-dev
    juce-modules-source juce-tools
    libcurl4-openssl-dev libarchive-dev libutf8proc-dev libxxhash-dev libsystemd-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev googletest libcpp-httplib-dev libssl-dev
    xvfb xauth xdotool x11-utils imagemagick openbox
    nginx-light openssl ca-certificates curl zip unzip time fonts-dejavu-core
    python3 aria2 iproute2 xxhash
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
