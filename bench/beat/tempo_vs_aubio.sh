#!/usr/bin/env bash
# Compares the tempo detector with the tempo tools of Debian on the two groove sets of the tempo
# tests: the standard set built from recorded kits (tests/support/Grooves.h) and the rendered set
# (MIDI grooves of many styles and recorded loops, tools/grooves/make_groove_set.py; its dev part
# was used to develop the detector, its held-out part never). The tools: aubio's `aubio tempo`
# (aubio-tools), bpm-tools' `bpm` (fed through sox) and the Vamp SDK's example fixed-tempo
# estimator (vamp-examples, run by vamp-simple-host from vamp-plugin-sdk). Our tempo is the one
# published at the end of each groove, at each block size given; the others' from their output.
# Counts the readings within 1 BPM and within 4 % allowing an octave (half or double the tempo).
#   bench/beat/tempo_vs_aubio.sh [BUILD_DIR] [RATE] [BLOCK...]      (defaults: build-test 44100 512 1024)
# SETS="standard rendered" picks the sets; PART=dev or PART=held-out one part of the rendered set;
# VELTRANE_RENDERED_GROOVES_DIR=DIR reuses a set rendered in DIR/<rate> instead of rendering it.
# Not part of the test suite; needs the groove runner built (target tessarel_tempo_grooves).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-test}
rate=${2:-44100}
shift $(( $# > 2 ? 2 : $# ))
blocks=("$@")
[ ${#blocks[@]} -gt 0 ] || blocks=(512 1024)
sets=${SETS:-standard rendered}
part=${PART:-}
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

# 1 when $1 is within 1 BPM of $2; for `octave`, when $1, twice or half of it is within 4 % of $2.
right() { awk -v a="$1" -v t="$2" 'BEGIN { exit !((a - t) <= 1 && (t - a) <= 1) }'; }
octave() {
    awk -v a="$1" -v t="$2" 'BEGIN { ok = 0; split("0.5 1 2", f, " ");
        for (i in f) { r = a * f[i] / t; if (r >= 0.96 && r <= 1.04) ok = 1 } exit !ok }'
}

names=()
for b in "${blocks[@]}"; do names+=("ours$b"); done
names+=(aubio bpm vamp)
verdict=0

# One set: $1 its title, $2 the folder of its WAVs, $3..: the runner's arguments for it.
compare() {
    local title=$1 wavs=$2
    shift 2
    for b in "${blocks[@]}"; do
        "$runner" "$@" --rate "$rate" --block "$b" > "$dir/ours-$b.txt"
        if [ "${1:-}" = "--write" ]; then
            shift 2 # the WAVs are written once
        fi
    done

    declare -A within1 within4 partTotal
    local parts=()
    echo
    echo "== $title (rate $rate)"
    printf "%-22s %-8s %6s" groove part true
    for n in "${names[@]}"; do printf " %8s" "$n"; done
    echo
    while read -r name truth _at12 _end _first _locked groovePart _rest; do
        [ "$name" = groove ] || [ "$name" = within ] && continue
        local wav="$wavs/$name.wav"
        [ -f "$wav" ] || continue
        declare -A reading=()
        for b in "${blocks[@]}"; do
            reading[ours$b]=$(awk -v g="$name" '$1 == g { print $4 }' "$dir/ours-$b.txt")
        done
        reading[aubio]=$(aubio tempo -i "$wav" 2> /dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }')
        reading[bpm]=$(sox "$wav" -t raw -r 44100 -e float -c 1 - 2> /dev/null | bpm 2> /dev/null | awk '{ v = $1 } END { print v + 0 }')
        reading[vamp]=$(vamp-simple-host vamp-example-plugins:fixedtempo:tempo "$wav" 2> /dev/null \
                       | awk '/bpm/ { for (i = 1; i < NF; ++i) if ($(i + 1) == "bpm") v = $i } END { print v + 0 }')
        printf "%-22s %-8s %6.1f" "$name" "$groovePart" "$truth"
        for n in "${names[@]}"; do printf " %8.1f" "${reading[$n]}"; done
        echo
        for p in all "$groovePart"; do
            if [ -z "${partTotal[$p]:-}" ]; then parts+=("$p"); partTotal[$p]=0; fi
            partTotal[$p]=$((partTotal[$p] + 1))
            for n in "${names[@]}"; do
                right "${reading[$n]}" "$truth" && within1[$p.$n]=$((${within1[$p.$n]:-0} + 1))
                octave "${reading[$n]}" "$truth" && within4[$p.$n]=$((${within4[$p.$n]:-0} + 1))
            done
        done
    done < "$dir/ours-${blocks[0]}.txt"

    for p in "${parts[@]}"; do
        [ "$p" = all ] && [ ${#parts[@]} -eq 2 ] && continue # one part only: its lines say it all
        echo
        printf "%-34s" "$p"
        for n in "${names[@]}"; do printf " %8s" "$n"; done
        echo
        printf "%-34s" "within 1 BPM (of ${partTotal[$p]})"
        for n in "${names[@]}"; do printf " %8s" "${within1[$p.$n]:-0}"; done
        echo
        printf "%-34s" "within 4 %, octave allowed"
        for n in "${names[@]}"; do printf " %8s" "${within4[$p.$n]:-0}"; done
        echo
        local ahead=1
        for b in "${blocks[@]}"; do
            for n in aubio bpm vamp; do
                [ "${within1[$p.ours$b]:-0}" -gt "${within1[$p.$n]:-0}" ] || ahead=0
                [ "${within4[$p.ours$b]:-0}" -ge "${within4[$p.$n]:-0}" ] || ahead=0
            done
        done
        if [ "$ahead" = 1 ]; then
            echo "$p: Tessarel is ahead of each tool within 1 BPM and not behind any within 4 % (octave allowed)."
        else
            echo "$p: Tessarel is NOT ahead of every tool on both counts."
            verdict=2
        fi
    done
}

for set in $sets; do
    case $set in
        standard)
            mkdir -p "$dir/standard"
            compare "standard set (recorded kits)" "$dir/standard" --write "$dir/standard"
            ;;
        rendered)
            rendered=""
            if [ -n "${VELTRANE_RENDERED_GROOVES_DIR:-}" ] && [ -f "$VELTRANE_RENDERED_GROOVES_DIR/$rate/grooves.txt" ]; then
                rendered="$VELTRANE_RENDERED_GROOVES_DIR/$rate"
            else
                rendered="$dir/rendered"
                python3 "$here/../../tools/grooves/make_groove_set.py" "$rendered" --rate "$rate" ${part:+--part "$part"} >&2
            fi
            compare "rendered set (MIDI grooves and recorded loops)" "$rendered" --set "$rendered" ${part:+--part "$part"}
            ;;
        *) echo "unknown set $set (standard, rendered)" >&2; exit 1 ;;
    esac
done
exit $verdict
