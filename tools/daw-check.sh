#!/usr/bin/env bash
# A smoke check of the three plug-ins in a real DAW, run by hand (not part of the test command):
# Ardour 7 without its GUI, on its Dummy backend. It builds a session (a vocal track with
# Melisorn, a music track with Tessarel, Quorvane on the master bus, a few seconds of generated
# noise recorded on both tracks), sets non-default values on each plug-in (Melisorn bypassed),
# saves, closes and reopens it, reads every value back, exports the master, and checks that the
# export is finite, that the plug-ins' settings are audible and that the master with Quorvane lines
# up with the master without it, and that Tessarel ducks the music under Melisorn's vocal by about
# the depth set (both plug-ins in Ardour's one process). It prints one table; the exit status is 0
# when every row passes.
#
# Environment:
#   VELTRANE_DAW_BUNDLES  folder holding Melisorn.vst3, Tessarel.vst3 and Quorvane.vst3
#                         (default ~/.vst3, where VELTRANE_INSTALL_PLUGINS=ON builds copy them)
#   VELTRANE_DAW_WORK     working folder for the session and the exports (default: a new one in /tmp)
#   VELTRANE_DAW_RETRIES  attempts per step (default 4): ardour7-lua itself crashes now and then
#                         around sessions and exports, with or without plug-ins
#   VELTRANE_DAW_TIMEOUT  seconds one attempt may take before it counts as hung (default 180)
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
scripts="$here/daw-check"
. "$scripts/daw-folders.sh"
daw_folders daw-check
retries="${VELTRANE_DAW_RETRIES:-4}"
step_timeout="${VELTRANE_DAW_TIMEOUT:-180}"
ardour_libs=/usr/lib/ardour7

require_bundles daw-check Melisorn Tessarel Quorvane

# Debian's Ardour brings ardour7-lua (a session without GUI) and ardour7-export.
if ! command -v ardour7-lua > /dev/null || ! command -v ardour7-export > /dev/null; then
    echo "daw-check: installing Debian's ardour" >&2
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq ardour > /dev/null \
        || { echo "daw-check: could not install ardour" >&2; exit 2; }
fi

# Ardour's own settings and plug-in cache stay inside the working folder.
. "$scripts/private-ardour.sh"
private_ardour "$work" "$bundles"
mkdir -p "$work/exports"
export DAW_CHECK_SESSION_DIR="$work/session" DAW_CHECK_SESSION_NAME=check DAW_CHECK_SCRIPTS="$scripts"
notes="$work/notes.txt"
: > "$notes"

# Runs a step until it ends well (exit 0 and its completion line), at most $retries times.
attempt()
{
    local what="$1" log="$2" done_line="$3"
    shift 3
    local try
    for ((try = 1; try <= retries; try++)); do
        "$@" > "$log" 2>&1
        local status=$?
        if [ "$status" -eq 0 ] && grep -q -- "$done_line" "$log"; then
            [ "$try" -gt 1 ] && echo "$what succeeded on attempt $try" >> "$notes"
            return 0
        fi
        local outcome="exit $status"
        [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && outcome="hung, stopped after ${step_timeout} s"
        [ "$status" -eq 139 ] && outcome="crashed"
        echo "$what failed on attempt $try ($outcome)$([ "$try" -lt "$retries" ] && echo ", retried")" >> "$notes"
        echo "daw-check: $what failed ($outcome), attempt $try of $retries; log: $log" >&2
    done
    echo "$what gave up after $retries attempts" >> "$notes"
    return 1
}

# One attempt of a step; an attempt that hangs is stopped and counts as failed.
limited()
{
    timeout --kill-after=10 "$step_timeout" "$@"
}

scan_bundles()
{
    LD_LIBRARY_PATH="$ardour_libs" limited "$ardour_libs/ardour-vst3-scanner" -f "$bundles"/{Melisorn,Tessarel,Quorvane}.vst3
}

build_session()
{
    rm -rf "$DAW_CHECK_SESSION_DIR"
    limited ardour7-lua "$scripts/build-session.lua"
}

export_snapshot()
{
    rm -f "$work/exports/$1.wav"
    limited ardour7-export -b float -o "$work/exports/$1.wav" "$DAW_CHECK_SESSION_DIR" "$1"
}

failed=0
attempt "plug-in scan" "$work/scan.log" "Found Plugin: Quorvane" scan_bundles || failed=1
[ "$failed" -eq 0 ] && { attempt "session build" "$work/build.log" "^BUILT" build_session || failed=1; }
[ "$failed" -eq 0 ] && { attempt "reopen" "$work/reopen.log" "^REOPENED" limited ardour7-lua "$scripts/reopen-session.lua" || failed=1; }
if [ "$failed" -eq 0 ]; then
    for snapshot in check melisorn-active tessarel-gain quorvane-gain no-quorvane ducker-on ducker-off; do
        attempt "export of $snapshot" "$work/export-$snapshot.log" "Done" export_snapshot "$snapshot"
    done
fi

touch "$work/reopen.log"
echo "daw-check: session and exports in $work"
python3 "$scripts/analyse.py" "$work/reopen.log" "$work/exports" "$notes"
status=$?
[ "$failed" -ne 0 ] && status=1
exit "$status"
