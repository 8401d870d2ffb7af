#!/usr/bin/env bash
# One-step set-up: installs missing system packages, builds the three plug-ins (Release) and
# installs the bundles into ~/.vst3. JOBS=N limits the build's parallel jobs (default: number of
# cores), as for tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF
cmake --build build-release -j "$jobs" --target Melisorn_VST3 Tessarel_VST3 Quorvane_VST3 vsthost

target="${HOME}/.vst3"
mkdir -p "$target"
for plugin in Melisorn Tessarel Quorvane; do
    bundle="$(find build-release -type d -name "${plugin}.vst3" -path "*VST3*" | head -n 1)"
    rm -rf "${target:?}/${plugin}.vst3"
    cp -R "$bundle" "$target/"
    echo "Installed $target/${plugin}.vst3"
done
