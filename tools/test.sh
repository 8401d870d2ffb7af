#!/usr/bin/env bash
# Builds everything (Release, with tests) and runs the whole test suite.
# JOBS=N limits parallelism (default: number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=ON -DVELTRANE_BENCH=ON
cmake --build build-test -j "$jobs"

# Editors and anything that opens a window get a virtual display.
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 600
