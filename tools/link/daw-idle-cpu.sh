#!/usr/bin/env bash
# What the plug-ins' own threads cost in a real DAW while nothing happens, run by hand: Ardour 7
# without its GUI (ardour7-lua, Dummy backend at the real-time pace) holds a session with Melisorn,
# Tessarel and Quorvane at their defaults and the transport stopped, and the share of one core of
# each thread the plug-ins brought (their message threads "<plug-in> msg", JUCE's timer threads and
# worker pools, the link's and the hand-off's threads "veltrane-...") is read from /proc over 20 s
# (tools/link/idle-thread-cpu.py --pid). Ardour itself does not use JUCE, so every JUCE thread in
# its process is one of ours; with one plug-in in the session they are all that plug-in's.
#
# Environment: VELTRANE_DAW_BUNDLES (folder with the .vst3 bundles, default ~/.vst3),
# VELTRANE_DAW_WORK (working folder, default a new one in /tmp), as for tools/daw-check.sh, and
# VELTRANE_DAW_IDLE_PLUGINS (the plug-ins in the session, default "Melisorn Tessarel Quorvane").
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bundles="${VELTRANE_DAW_BUNDLES:-$HOME/.vst3}"
work="${VELTRANE_DAW_WORK:-$(mktemp -d /tmp/veltrane-daw-idle.XXXXXX)}"
seconds=20
settle=5

command -v ardour7-lua > /dev/null || { echo "daw-idle-cpu: needs Debian's ardour (ardour7-lua)" >&2; exit 2; }
plugins="${VELTRANE_DAW_IDLE_PLUGINS:-Melisorn Tessarel Quorvane}"
for plugin in $plugins; do
    [ -d "$bundles/$plugin.vst3" ] || { echo "daw-idle-cpu: no $plugin.vst3 in $bundles" >&2; exit 2; }
done

# Ardour's settings and plug-in cache stay in the working folder, as in daw-check.sh.
. "$here/../daw-check/private-ardour.sh"
private_ardour "$work" "$bundles"
export DAW_IDLE_SESSION_DIR="$work/session" DAW_IDLE_SESSION_NAME=idle DAW_IDLE_SECONDS=$((seconds + settle + 5))
export DAW_IDLE_PLUGINS="$plugins"
# ardour7-lua now and then fails to find a freshly scanned plug-in: up to three attempts.
pid=""
for attempt in 1 2 3; do
    for plugin in $plugins; do
        LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundles/$plugin.vst3" >> "$work/scan.log" 2>&1
    done
    rm -rf "$DAW_IDLE_SESSION_DIR"
    coproc DAW { exec ardour7-lua "$here/daw-idle-session.lua" 2>&1; }
    pid=$DAW_PID
    idle=0
    while IFS= read -r line <&"${DAW[0]}"; do
        echo "$line" >> "$work/session.log"
        [[ "$line" == IDLE* ]] && { idle=1; break; }
    done
    [ "$idle" -eq 1 ] && kill -0 "$pid" 2> /dev/null && break
    wait "$pid" 2> /dev/null
    pid=""
done
if [ -z "$pid" ]; then
    echo "daw-idle-cpu: the session did not come up; log: $work/session.log" >&2
    exit 1
fi

echo "ardour7-lua $pid ($plugins), transport stopped, no editor; per thread over $seconds s after $settle s:"
python3 "$here/idle-thread-cpu.py" --pid "$pid" --seconds "$seconds" --settle "$settle" | tee "$work/threads.txt" \
    | awk '/^veltrane-|^JUCE |^Pool |^[A-Za-z]+ msg / { print; ours += $(NF-1) } /^\(process\)/ { process = $0 }
           END { print process; printf "%-16s %7s %7.3f %%\n", "(the plug-ins)", "", ours }'
echo "(every thread of the process: $work/threads.txt)"
cat <&"${DAW[0]}" >> "$work/session.log"
wait "$pid"
