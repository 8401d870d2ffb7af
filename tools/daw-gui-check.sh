#!/usr/bin/env bash
# The three plug-ins' editors in Ardour 7's GUI, run by hand (not part of the test command): on a
# virtual display of its own (Xvfb, 1920x1080) with a window manager (openbox), Ardour opens a
# session with Melisorn on a vocal track, Tessarel on a music track and Quorvane on the master bus,
# their editors open (the first opening of each). Then, in turn with each editor clicked, it
# presses the space bar, Ctrl+S and Melisorn's Ctrl+Alt+Shift+1 and measures Ardour's GUI thread
# for 10 s from 1 s after each (tools/link/idle-thread-cpu.py); closes each window as its close
# button does and opens it again from its mixer strip VELTRANE_DAW_GUI_CYCLES times (Ardour's
# default: closing hides the window). A second Ardour, set to destroy an editor when its window
# closes, opens them with the session and then VELTRANE_DAW_GUI_OPENINGS times from the mixer
# strips: each a first opening. Every opening's window, Ardour's socket in it and the plug-in's
# own window are read from the display server. It prints one table; the exit status is 0 when
# every row passes: each key reached Ardour (the transport rolls or stops, the session is saved)
# and left its GUI thread at rest, every window opened at its editor's size, Ardour stayed up with
# no X error in its output.
#
# Environment:
#   VELTRANE_DAW_BUNDLES        folder holding Melisorn.vst3, Tessarel.vst3 and Quorvane.vst3
#                               (default ~/.vst3)
#   VELTRANE_DAW_WORK           working folder: Ardour's settings, the session, logs (default: a new
#                               one in /tmp)
#   VELTRANE_DAW_GUI_CYCLES     close/open cycles with closing hiding the windows (default 10)
#   VELTRANE_DAW_GUI_OPENINGS   openings from the mixer strips with closing destroying the editors
#                               (default 20)
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
scripts="$here/daw-check"
. "$scripts/daw-folders.sh"
daw_folders daw-gui-check
cycles="${VELTRANE_DAW_GUI_CYCLES:-10}"
openings="${VELTRANE_DAW_GUI_OPENINGS:-20}"
ardour_libs=/usr/lib/ardour7

fail()
{
    echo "daw-gui-check: $*" >&2
    exit 2
}

require_bundles daw-gui-check Melisorn Tessarel Quorvane
for program in ardour ardour7-lua Xvfb openbox xdotool xwininfo import python3; do
    command -v "$program" > /dev/null || fail "needs $program (Debian: ardour xvfb openbox xdotool x11-utils imagemagick python3)"
done

mkdir -p "$work/logs"
. "$scripts/private-ardour.sh"
private_ardour_gui "$work" "$bundles" PluginGUIHide
# The plug-ins keep their own files in the working folder and ask no web service.
export VELTRANE_HOME="$work/veltrane" VELTRANE_SERVICE_URL=off

xvfb="" openbox=""
finish()
{
    [ -n "$openbox" ] && kill "$openbox" 2> /dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
    return 0
}
trap finish EXIT

# The session, built without the GUI (ardour7-lua now and then fails to find a freshly scanned
# plug-in: up to three attempts).
export DAW_GUI_SESSION_DIR="$work/session" DAW_GUI_SESSION_NAME=gui DAW_CHECK_SCRIPTS="$scripts"
session="$DAW_GUI_SESSION_DIR/$DAW_GUI_SESSION_NAME.ardour"
built=0
for attempt in 1 2 3; do
    LD_LIBRARY_PATH="$ardour_libs" "$ardour_libs/ardour-vst3-scanner" -f "$bundles"/{Melisorn,Tessarel,Quorvane}.vst3 \
        > "$work/logs/scan.log" 2>&1
    rm -rf "$DAW_GUI_SESSION_DIR"
    if timeout --kill-after=10 180 ardour7-lua "$scripts/gui-session.lua" > "$work/logs/build.log" 2>&1 \
        && grep -q '^BUILT' "$work/logs/build.log"; then
        built=1
        break
    fi
done
[ "$built" -eq 1 ] || fail "the session could not be built; log: $work/logs/build.log"

# A display of our own, with a window manager.
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5> "$work/display" 2> "$work/logs/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.2
done
[ -s "$work/display" ] || fail "Xvfb did not start; log: $work/logs/xvfb.log"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable > "$work/logs/openbox.log" 2>&1 &
openbox=$!
sleep 1

echo "daw-gui-check: Ardour on $DISPLAY, bundles from $bundles; logs in $work/logs (about 15 minutes)" >&2

python3 "$scripts/gui_check.py" session "$session" "$work/logs/build.log" || fail "the session's plug-in windows were not found"
python3 "$scripts/gui_check.py" run --session "$session" --log-dir "$work/logs" --out "$work/hide.json" \
    --label "shown again (closing hides)" --keys --cycles "$cycles"

# Ardour again, each editor destroyed when its window closes: every opening is a first one.
private_ardour_gui "$work" "$bundles" PluginGUIDestroyVST
python3 "$scripts/gui_check.py" session "$session" "$work/logs/build.log" || fail "the session's plug-in windows were not found"
python3 "$scripts/gui_check.py" run --session "$session" --log-dir "$work/logs" --out "$work/destroy.json" \
    --label "first (closing destroys)" --cycles "$openings"

echo
echo "Ardour 7.3 GUI, openbox on Xvfb; bundles from $bundles"
python3 "$scripts/gui_check.py" report "$work/hide.json" "$work/destroy.json"
