#!/usr/bin/env bash
# Builds everything (Release, with tests) and runs the whole test suite, then the parsers of
# untrusted input again under ASan/UBSan. JOBS=N limits parallelism (default: number of cores);
# VELTRANE_SKIP_SANITIZE=1 skips the sanitizer stage.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# No symbolic link may point out of the checkout (it would dangle in any other clone).
tools/check-links.sh

jobs="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=ON -DVELTRANE_BENCH=ON
cmake --build build-test -j "$jobs"

# State streams and other parsers of files that come from other people, under the sanitizers.
if [ "${VELTRANE_SKIP_SANITIZE:-0}" != "1" ]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_SANITIZE=ON \
          -DVELTRANE_TESTS=ON -DVELTRANE_BENCH=OFF
    cmake --build build-sanitize -j "$jobs" --target sanitize_tests
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize -L sanitize -j "$jobs" --output-on-failure --timeout 900 --no-tests=ignore
fi

# The whole suite; editors and anything that opens a window get a virtual display. It is never
# reset: by default Xvfb resets whenever its last client leaves, and a test that connects during
# the reset (between two others) finds no display.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 600
