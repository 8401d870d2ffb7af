#!/usr/bin/env bash
# Fails when any object of a build depends on a file of a JUCE module that the build compiles
# from a patched copy: such an object saw the original of a module next to its copy, which only
# compiles while GCC happens to take the two for one file (same modification times).
#   tools/check-juce-copies.sh NINJA BUILD_DIR INSTALLED_MODULES_DIR MODULE...
set -euo pipefail
if [ $# -lt 4 ]; then
    echo "usage: $0 NINJA BUILD_DIR INSTALLED_MODULES_DIR MODULE..." >&2
    exit 2
fi
ninja="$1" build="$2" modules_dir="$3"
shift 3

pattern="^ +${modules_dir//./\\.}/($(IFS='|'; echo "$*"))/"
deps="$("$ninja" -C "$build" -t deps)"
objects="$(grep -c '^[^ ].*: #deps' <<<"$deps" || true)"
if [ "$objects" -eq 0 ]; then
    echo "No header dependencies recorded in $build: build it first." >&2
    exit 1
fi

found="$(awk -v pattern="$pattern" '
    /^[^ ].*: #deps/ { object = $1; sub(/:$/, "", object); next }
    $0 ~ pattern { sub(/^ +/, ""); print object "  includes  " $0 }' <<<"$deps")"
if [ -n "$found" ]; then
    echo "These objects include original files of JUCE modules that the build compiles from patched copies:" >&2
    head -n 20 <<<"$found" >&2
    echo "($(wc -l <<<"$found") in all) The copies' folder must come before $modules_dir on their include path." >&2
    exit 1
fi
echo "$objects objects checked: none reaches the originals of $*."
