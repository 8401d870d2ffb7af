#!/usr/bin/env bash
# Compares the tempo detector with `aubio tempo` (Debian package aubio-tools) on the drum-loop set:
# writes the loops as WAV files, reads our tempo from the loop runner and aubio's from its output.
#   bench/beat/tempo_vs_aubio.sh [BUILD_DIR] [SECONDS] [RATE]
# Not part of the test suite; needs the loop runner built (target tessarel_tempo_loops).
set -euo pipefail

build=${1:-build-test}
seconds=${2:-20}
rate=${3:-44100}
runner="$build/bench/beat/tessarel_tempo_loops"
[ -x "$runner" ] || { echo "build the loop runner first: cmake --build $build --target tessarel_tempo_loops" >&2; exit 1; }
command -v aubio > /dev/null || { echo "aubio not found: apt-get install aubio-tools" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$runner" --write "$dir" --seconds "$seconds" --rate "$rate" --block 512 > "$dir/ours.txt"

printf "%-11s %6s %8s %8s\n" loop true ours aubio
ours_right=0; aubio_right=0; total=0
while read -r name truth ours _; do
    aubio_bpm=$(aubio tempo -i "$dir/$name.wav" 2>/dev/null | awk '/bpm/ { print $1 }' | tail -1)
    printf "%-11s %6.1f %8.1f %8.1f\n" "$name" "$truth" "$ours" "${aubio_bpm:-0}"
    total=$((total + 1))
    awk -v a="$ours" -v t="$truth" 'BEGIN { exit !((a - t) <= 1 && (t - a) <= 1) }' && ours_right=$((ours_right + 1))
    awk -v a="${aubio_bpm:-0}" -v t="$truth" 'BEGIN { exit !((a - t) <= 1 && (t - a) <= 1) }' && aubio_right=$((aubio_right + 1))
done < "$dir/ours.txt"
echo "within 1 BPM: ours $ours_right of $total, aubio $aubio_right of $total"
