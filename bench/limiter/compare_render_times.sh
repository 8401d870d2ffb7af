#!/bin/sh
# Renders the same minute of 48 kHz stereo audio through Quorvane (Hot Mode on and off) and, when
# lv2file and x42-plugins are installed, through x42's digital peak limiter doing the same job
# (12 dB more level into a -0.1 dB ceiling). Each render runs several times; the median wall time
# of the whole command (read, process, write) is printed, with each Quorvane time's ratio to x42's.
# Then, where limiter_cost_compare was built (it needs the LV2 headers), the processing alone:
# the same minute through Quorvane and through x42's binary loaded in-process, in turns, as
# medians in ns per frame; that figure is the one load hits alike on both sides.
#   bench/limiter/compare_render_times.sh [build folder] [runs]
set -eu

build=${1:-build-test}
runs=${2:-7}
render="$build/bench/limiter/quorvane_render"
cost="$build/bench/limiter/limiter_cost_compare"
peer="http://gareus.org/oss/lv2/dpl#stereo"

if [ ! -x "$render" ]; then
    echo "no $render: build the quorvane_render target first" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELTRANE_HOME="$work/home"
mkdir -p "$VELTRANE_HOME"

"$render" --make-input "$work/in.wav"

# Median wall time in milliseconds of running the given command $runs times.
median_ms() {
    i=0
    : > "$work/times"
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s%N)
        echo $(( (end - start) / 1000000 )) >> "$work/times"
        i=$((i + 1))
    done
    sort -n "$work/times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

hot=$(median_ms "$render" "$work/in.wav" "$work/hot.wav" 1)
cold=$(median_ms "$render" "$work/in.wav" "$work/cold.wav" 0)
echo "Quorvane, Hot Mode on:  $hot ms  ($("$render" "$work/in.wav" "$work/hot.wav" 1))"
echo "Quorvane, Hot Mode off: $cold ms  ($("$render" "$work/in.wav" "$work/cold.wav" 0))"

have_peer=no
if command -v lv2file > /dev/null 2>&1 && lv2file -l 2>/dev/null | grep -q "$peer"; then
    have_peer=yes
    x42=$(median_ms lv2file -i "$work/in.wav" -o "$work/x42.wav" -p gain:12 -p threshold:-0.1 "$peer")
    echo "x42 dpl (lv2file):      $x42 ms"
    awk -v h="$hot" -v c="$cold" -v x="$x42" 'BEGIN { printf "ratio Quorvane / x42: Hot Mode on %.2f, off %.2f\n", h / x, c / x }'
else
    echo "lv2file or x42-plugins not installed: only Quorvane's times"
fi

if [ ! -x "$cost" ]; then
    echo "no $cost (built where the LV2 headers are installed): no processing-only comparison"
elif [ "$have_peer" = yes ]; then
    "$cost" --runs "$runs" --peer "$peer" --peer-name "x42 dpl" --set gain=12 --set threshold=-0.1
else
    "$cost" --runs "$runs"
fi
