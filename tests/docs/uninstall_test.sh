#!/usr/bin/env bash
# tools/uninstall.sh in a made-up home: --dry-run removes nothing, the plain run only the three
# bundles, --user-data the settings, link and temporary files but not the presets, --presets those;
# nothing of anyone else's goes, and with VELTRANE_HOME the same files below it.
#   uninstall_test.sh PATH/TO/uninstall.sh
set -euo pipefail
uninstall="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

check() {   # check present|absent PATH
    if { [ "$1" = present ] && [ ! -e "$2" ]; } || { [ "$1" = absent ] && [ -e "$2" ]; }; then
        echo "FAIL ($step): $2 should be $1" >&2
        failures=$((failures + 1))
    fi
}

make_files() {   # make_files HOME LINK APPDATA DOCUMENTS TEMP
    local home="$1" link="$2" appdata="$3" documents="$4" temp="$5"
    mkdir -p "$home/.vst3/Melisorn.vst3/Contents" "$home/.vst3/Tessarel.vst3" "$home/.vst3/Quorvane.vst3" "$home/.vst3/Other.vst3"
    mkdir -p "$link" "$appdata/PellarinVocal" "$appdata/Veltrane/Melisorn" "$appdata/Veltrane/Other"
    mkdir -p "$appdata/Kelvaro/BeatGatePresets" "$documents/Melisorn/Presets" "$documents/Other" "$temp/OrbelinPro/audio"
    touch "$link/QuorvaneIPC_v9.dat" "$link/QuorvaneIPC_v9.dat.lock" "$link/QuorvaneIPC_v9.dat.lock.guard" "$link/.QuorvaneIPC_v9.dat.12.0.tmp"
    touch "$appdata/PellarinVocal/PellarinVocal.settings" "$appdata/Veltrane/Melisorn/update_settings.xml" "$appdata/Veltrane/Other/keep"
    touch "$appdata/Kelvaro/QuorvaneIPC_v8.dat" "$appdata/Kelvaro/QuorvaneIPC_record.dat" "$appdata/Kelvaro/controller.ini"
    touch "$appdata/Kelvaro/BeatGatePresets/Mine.bgp" "$documents/Melisorn/Presets/My Vocal.xml" "$documents/Other/keep"
    touch "$temp/OrbelinPro/audio/take.wav" "$temp/unrelated"
}

run_case() {   # run_case HOME LINK APPDATA DOCUMENTS TEMP [environment...]
    local home="$1" link="$2" appdata="$3" documents="$4" temp="$5"
    shift 5
    make_files "$home" "$link" "$appdata" "$documents" "$temp"

    step="dry run"
    env "$@" "$uninstall" --dry-run --user-data --presets > "$work/out" 
    grep -q "would remove $home/.vst3/Melisorn.vst3" "$work/out" || { echo "FAIL: the dry run lists nothing" >&2; failures=$((failures + 1)); }
    check present "$home/.vst3/Melisorn.vst3"
    check present "$link/QuorvaneIPC_v9.dat"

    step="bundles"
    env "$@" "$uninstall" > /dev/null
    for plugin in Melisorn Tessarel Quorvane; do check absent "$home/.vst3/$plugin.vst3"; done
    check present "$home/.vst3/Other.vst3"
    check present "$appdata/PellarinVocal/PellarinVocal.settings"

    step="user data"
    env "$@" "$uninstall" --user-data > /dev/null
    for file in "$link/QuorvaneIPC_v9.dat" "$link/QuorvaneIPC_v9.dat.lock" "$link/QuorvaneIPC_v9.dat.lock.guard" \
                "$link/.QuorvaneIPC_v9.dat.12.0.tmp" "$appdata/PellarinVocal" "$appdata/Veltrane/Melisorn" \
                "$appdata/Kelvaro/QuorvaneIPC_v8.dat" "$appdata/Kelvaro/QuorvaneIPC_record.dat" "$temp/OrbelinPro"; do
        check absent "$file"
    done
    for file in "$appdata/Veltrane/Other/keep" "$appdata/Kelvaro/controller.ini" "$appdata/Kelvaro/BeatGatePresets/Mine.bgp" \
                "$documents/Melisorn/Presets/My Vocal.xml" "$documents/Other/keep" "$temp/unrelated"; do
        check present "$file"
    done

    step="presets"
    env "$@" "$uninstall" --presets > /dev/null
    check absent "$appdata/Kelvaro/BeatGatePresets"
    check absent "$documents/Melisorn"
    check present "$documents/Other/keep"
    check present "$appdata/Kelvaro/controller.ini"
}

# The default folders.
home="$work/home"
run_case "$home" "$home/.local/share/Veltrane/PellarinVocal" "$home/.config" "$home/Documents" "$work/tmp/veltrane-$(id -u)" \
         -u XDG_CONFIG_HOME -u VELTRANE_HOME -u VELTRANE_LINK_DIR -u VELTRANE_APPDATA_DIR -u VELTRANE_DOCUMENTS_DIR \
         -u VELTRANE_TEMP_DIR -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$home" TMPDIR="$work/tmp"
check absent "$home/.local/share/Veltrane"

# Everything below VELTRANE_HOME.
suite="$work/suite"
run_case "$work/home2" "$suite/link" "$suite/appdata" "$suite/documents" "$suite/temp" \
         -u VELTRANE_LINK_DIR -u VELTRANE_APPDATA_DIR -u VELTRANE_DOCUMENTS_DIR -u VELTRANE_TEMP_DIR \
         -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$work/home2" VELTRANE_HOME="$suite"
check present "$suite/temp/unrelated"

step="mistake"
if "$uninstall" --everything > /dev/null 2>&1; then
    echo "FAIL: an unknown argument was taken" >&2
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "uninstall: all checks passed"
exit $(( failures > 0 ))
