#!/usr/bin/env bash
# Compares the tempo detector with the tempo tools of Debian on the groove set that the tests use
# (tests/support/Grooves.h): aubio's `aubio tempo` (aubio-tools), bpm-tools' `bpm` (fed through
# sox) and the Vamp SDK's example fixed-tempo estimator (vamp-examples, run by vamp-simple-host
# from vamp-plugin-sdk). Writes the grooves as WAV files, reads our tempo at the end of each from
# the groove runner and the others' from their output, and counts the readings within 1 BPM and
# within 4 % allowing an octave (half or double the tempo).
#   bench/beat/tempo_vs_aubio.sh [BUILD_DIR] [RATE] [BLOCK]
# Not part of the test suite; needs the groove runner built (target tessarel_tempo_grooves).
set -euo pipefail

build=${1:-build-test}
rate=${2:-44100}
block=${3:-512}
runner="$build/bench/beat/tessarel_tempo_grooves"
[ -x "$runner" ] || { echo "build the groove runner first: cmake --build $build --target tessarel_tempo_grooves" >&2; exit 1; }
missing=()
command -v aubio > /dev/null || missing+=(aubio-tools)
command -v bpm > /dev/null || missing+=(bpm-tools)
command -v sox > /dev/null || missing+=(sox)
command -v vamp-simple-host > /dev/null || missing+=(vamp-plugin-sdk)
vamp_dir=/usr/lib/x86_64-linux-gnu/vamp
[ -e "$vamp_dir/vamp-example-plugins.so" ] || missing+=(vamp-examples)
if [ ${#missing[@]} -gt 0 ]; then
    echo "missing: apt-get install ${missing[*]}" >&2
    exit 1
fi
export VAMP_PATH="$vamp_dir${VAMP_PATH:+:$VAMP_PATH}"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$runner" --write "$dir" --rate "$rate" --block "$block" > "$dir/ours.txt"

# 1 when $1 is within 1 BPM of $2; for `octave`, when $1, twice or half of it is within 4 % of $2.
right() { awk -v a="$1" -v t="$2" 'BEGIN { exit !((a - t) <= 1 && (t - a) <= 1) }'; }
octave() {
    awk -v a="$1" -v t="$2" 'BEGIN { ok = 0; split("0.5 1 2", f, " ");
        for (i in f) { r = a * f[i] / t; if (r >= 0.96 && r <= 1.04) ok = 1 } exit !ok }'
}

names=(ours aubio bpm vamp)
declare -A within1 within4
for n in "${names[@]}"; do within1[$n]=0; within4[$n]=0; done
total=0

printf "%-18s %6s %7s %7s %7s %7s\n" groove true ours aubio bpm vamp
while read -r name truth _at12 ours _rest; do
    [ "$name" = groove ] || [ "$name" = within ] && continue
    wav="$dir/$name.wav"
    [ -f "$wav" ] || continue
    aubio_bpm=$(aubio tempo -i "$wav" 2> /dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }')
    bpm_bpm=$(sox "$wav" -t raw -r 44100 -e float -c 1 - 2> /dev/null | bpm 2> /dev/null | awk '{ v = $1 } END { print v + 0 }')
    vamp_bpm=$(vamp-simple-host vamp-example-plugins:fixedtempo:tempo "$wav" 2> /dev/null \
               | awk '/bpm/ { for (i = 1; i < NF; ++i) if ($(i + 1) == "bpm") v = $i } END { print v + 0 }')
    printf "%-18s %6.1f %7.1f %7.1f %7.1f %7.1f\n" "$name" "$truth" "$ours" "$aubio_bpm" "$bpm_bpm" "$vamp_bpm"
    declare -A reading=([ours]=$ours [aubio]=$aubio_bpm [bpm]=$bpm_bpm [vamp]=$vamp_bpm)
    for n in "${names[@]}"; do
        right "${reading[$n]}" "$truth" && within1[$n]=$((within1[$n] + 1))
        octave "${reading[$n]}" "$truth" && within4[$n]=$((within4[$n] + 1))
    done
    total=$((total + 1))
done < "$dir/ours.txt"

echo
printf "%-28s %6s %7s %7s %7s\n" "" ours aubio bpm vamp
printf "%-28s %6s %7s %7s %7s\n" "within 1 BPM (of $total)" "${within1[ours]}" "${within1[aubio]}" "${within1[bpm]}" "${within1[vamp]}"
printf "%-28s %6s %7s %7s %7s\n" "within 4 %, octave allowed" "${within4[ours]}" "${within4[aubio]}" "${within4[bpm]}" "${within4[vamp]}"

ahead=1
for n in aubio bpm vamp; do
    [ "${within1[ours]}" -gt "${within1[$n]}" ] || ahead=0
    [ "${within4[ours]}" -ge "${within4[$n]}" ] || ahead=0
done
if [ "$ahead" = 1 ]; then
    echo "Tessarel is ahead of each tool within 1 BPM and not behind any within 4 % (octave allowed)."
else
    echo "Tessarel is NOT ahead of every tool on both counts."
    exit 2
fi
