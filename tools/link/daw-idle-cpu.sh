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
. "$here/../daw-check/daw-folders.sh"
daw_folders daw-idle
seconds=20
settle=5

command -v ardour7-lua > /dev/null || { echo "daw-idle-cpu: needs Debian's ardour (ardour7-lua)" >&2; exit 2; }
plugins="${VELTRANE_DAW_IDLE_PLUGINS:-Melisorn Tessarel Quorvane}"
require_bundles daw-idle-cpu $plugins

# Ardour's settings and plug-in cache stay in the working folder, as in daw-check.sh.
. "$here/../daw-check/private-ardour.sh"
private_ardour "$work" "$bundles"
# The session stays until the reader is done (it removes the keep file), at most DAW_IDLE_SECONDS.
keep="$work/keep-session"
export DAW_IDLE_SESSION_DIR="$work/session" DAW_IDLE_SESSION_NAME=idle DAW_IDLE_KEEP_FILE="$keep"
export DAW_IDLE_SECONDS=$((seconds + settle + 600))
export DAW_IDLE_PLUGINS="$plugins" DAW_CHECK_SCRIPTS="$here/../daw-check"

pid=""
fail()
{
    echo "daw-idle-cpu: $*" >&2
    exit 1
}
finish()
{
    rm -f "$keep"
    [ -n "$pid" ] && kill "$pid" 2> /dev/null
    return 0
}
trap finish EXIT

# ardour7-lua now and then fails to find a freshly scanned plug-in: up to three attempts. Its
# output goes to a log that is read as it grows, so that a process which ends early is seen.
for attempt in 1 2 3; do
    for plugin in $plugins; do
        LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundles/$plugin.vst3" >> "$work/scan.log" 2>&1
    done
    rm -rf "$DAW_IDLE_SESSION_DIR"
    : > "$keep"
    log="$work/session-$attempt.log"
    ardour7-lua "$here/daw-idle-session.lua" > "$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2> /dev/null && ! grep -q '^IDLE' "$log"; do
        sleep 0.2
    done
    grep -q '^IDLE' "$log" && kill -0 "$pid" 2> /dev/null && break
    wait "$pid" 2> /dev/null
    pid=""
done
[ -n "$pid" ] || fail "the session did not come up; logs: $work/session-*.log"

expected=()
for plugin in $plugins; do
    expected+=(--expect "$plugin msg")
done
echo "ardour7-lua $pid ($plugins), transport stopped, no editor; per thread over $seconds s after $settle s:"
python3 "$here/idle-thread-cpu.py" --pid "$pid" --seconds "$seconds" --settle "$settle" "${expected[@]}" \
    > "$work/threads.txt" || fail "the measurement could not be taken (above); session log: $log"
kill -0 "$pid" 2> /dev/null || fail "Ardour ended before the measurement was over; session log: $log"
awk '/^veltrane-|^JUCE |^Pool |^[A-Za-z]+ msg / { print; ours += $(NF-1) } /^\(process\)/ { process = $0 }
     END { print process; printf "%-16s %7s %7.3f %%\n", "(the plug-ins)", "", ours }' "$work/threads.txt"
echo "(every thread of the process: $work/threads.txt)"

rm -f "$keep"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "Ardour ended with status $status after the measurement; session log: $log"
