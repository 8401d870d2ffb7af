#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build and test, if any are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-modules-source-data juce-tools
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxcomposite-dev libxtst-dev libfreetype-dev libfontconfig1-dev libharfbuzz-dev libfribidi-dev
    libgtest-dev googletest libbenchmark-dev lv2-dev
    xvfb xauth
    hydrogen-data hydrogen-drumkits
    python3 fluidsynth fluid-soundfont-gm avldrums.lv2-soundfont lmms-common sox
    fonts-dejavu-core fonts-ipafont-gothic fonts-nanum fonts-arphic-gbsn00lp fonts-arphic-bsmi00lp
    fonts-tlwg-loma-ttf fonts-lohit-deva fonts-beng-extra fonts-unifont
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and 'sudo' is not available. As root, run:" >&2
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
