#!/usr/bin/env bash
# By hand (not part of the test command): how a host ends when the X server goes away while a
# plug-in is loaded and its editor open. Each run starts a private Xvfb, runs `vsthost show BUNDLE`
# on it and kills the server (SIGKILL) at a random moment from 0.2 to 3 s: in odd runs counted from
# vsthost's start (the plug-in loads, its own message thread runs), in even runs from the moment
# the editor's window is shown (a loaded machine takes seconds to get there). A run passes when
# vsthost ends by itself with status 1: no signal, no hang, no sanitizer report. Prints a table per
# bundle; the exit status is 0 when every run passed.
#
#   tools/display-loss-check.sh [RUNS] [BUNDLE...]
#
# RUNS defaults to 100; the bundles default to the three in build-test. Environment:
#   VSTHOST   the vsthost to run (default build-test/tools/host/vsthost)
#   KEEP      a folder that keeps the standard error of every failed run (default: a new one in /tmp)
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100}"
shift || true
vsthost="${VSTHOST:-$here/build-test/tools/host/vsthost}"
keep="${KEEP:-$(mktemp -d /tmp/display-loss.XXXXXX)}"
bundles=("$@")
mkdir -p "$keep"
if [ ${#bundles[@]} -eq 0 ]; then
    bundles=("$here/build-test/vocal/Melisorn_artefacts/Release/VST3/Melisorn.vst3"
             "$here/build-test/beat/Tessarel_artefacts/Release/VST3/Tessarel.vst3"
             "$here/build-test/limiter/Quorvane_artefacts/Release/VST3/Quorvane.vst3")
fi
command -v Xvfb > /dev/null || { echo "display-loss-check: Xvfb is needed (apt-get install xvfb)" >&2; exit 2; }
[ -x "$vsthost" ] || { echo "display-loss-check: no vsthost at $vsthost (set VSTHOST)" >&2; exit 2; }

# A display number no other server holds; Xvfb refuses a taken one, so a clash only costs a retry.
start_server()
{
    local try
    for ((try = 0; try < 20; try++)); do
        display=$((200 + RANDOM % 3000))
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
        server=$!
        local wait
        for ((wait = 0; wait < 200; wait++)); do
            [ -S "/tmp/.X11-unix/X$display" ] && return 0
            kill -0 "$server" 2> /dev/null || break
            sleep 0.05
        done
        kill -KILL "$server" 2> /dev/null
        wait "$server" 2> /dev/null
    done
    return 1
}

failed_total=0
printf '%-10s %5s %7s %9s %6s %5s %10s\n' bundle runs status1 signalled other hung sanitizer
for bundle in "${bundles[@]}"; do
    name="$(basename "$bundle" .vst3)"
    ok=0 signalled=0 other=0 hung=0 sanitizer=0
    for ((run = 1; run <= runs; run++)); do
        start_server || { echo "display-loss-check: cannot start Xvfb" >&2; exit 2; }
        delay_ms=$((200 + RANDOM % 2801))
        anchor=start
        [ $((run % 2)) -eq 0 ] && anchor=editor
        log="$keep/$name-$run.log"
        home="$(mktemp -d)"
        VELTRANE_HOME="$home" VELTRANE_SERVICE_URL=http://127.0.0.1:9 DISPLAY=":$display" \
            "$vsthost" show "$bundle" --seconds 60 > "$home/out" 2> "$log" &
        host=$!
        if [ "$anchor" = editor ]; then
            for ((t = 0; t < 1200; t++)); do
                grep -q "editor window" "$home/out" 2> /dev/null && break
                kill -0 "$host" 2> /dev/null || break
                sleep 0.05
            done
        fi
        sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
        kill -KILL "$server" 2> /dev/null
        wait "$server" 2> /dev/null
        # The host gets a minute to notice and end.
        for ((t = 0; t < 600; t++)); do
            kill -0 "$host" 2> /dev/null || break
            sleep 0.1
        done
        if kill -0 "$host" 2> /dev/null; then
            kill -KILL "$host" 2> /dev/null
            hung=$((hung + 1))
            echo "hung after the server was killed ${delay_ms} ms after the $anchor" >> "$log"
            wait "$host" 2> /dev/null
            status=-1
        else
            wait "$host"
            status=$?
        fi
        rm -rf "$home" "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
        if grep -q "Sanitizer" "$log"; then
            sanitizer=$((sanitizer + 1))
        elif [ "$status" -eq 1 ]; then
            ok=$((ok + 1))
        elif [ "$status" -gt 128 ]; then
            signalled=$((signalled + 1))
        elif [ "$status" -ge 0 ]; then
            other=$((other + 1))
        fi
        if [ "$status" -eq 1 ] && ! grep -q "Sanitizer" "$log"; then
            rm -f "$log"
        else
            echo "server killed ${delay_ms} ms after the $anchor, status $status" >> "$log"
        fi
    done
    printf '%-10s %5d %7d %9d %6d %5d %10d\n' "$name" "$runs" "$ok" "$signalled" "$other" "$hung" "$sanitizer"
    failed_total=$((failed_total + runs - ok))
done
echo "failed runs keep their standard error in $keep"
[ "$failed_total" -eq 0 ]
