#!/usr/bin/env bash
# Removes what tools/install.sh installed (the three bundles in ~/.vst3) and, when asked, what the
# plug-ins wrote for this user: --user-data adds the settings, the link folder and the temporary
# files; --presets adds the user's own presets (Melisorn's and the beat-gate presets). --dry-run
# lists what would go and removes nothing. The folders are found as the plug-ins find them
# (VELTRANE_HOME, VELTRANE_LINK_DIR, VELTRANE_APPDATA_DIR, VELTRANE_DOCUMENTS_DIR,
# VELTRANE_TEMP_DIR, XDG_CONFIG_HOME, TMPDIR), so run it with the environment the DAW had. Only the
# suite's own files and folders are removed, never a folder a variable names as a whole.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: tools/uninstall.sh [--user-data] [--presets] [--dry-run]
Removes the Melisorn, Tessarel and Quorvane bundles from ~/.vst3.
  --user-data  also the plug-ins' settings, link folder and temporary files
  --presets    also the user's presets (Melisorn's presets, the beat-gate presets)
  --dry-run    lists what would be removed and removes nothing
EOF
}

user_data=0
presets=0
dry_run=0
for argument in "$@"; do
    case "$argument" in
        --user-data) user_data=1 ;;
        --presets) presets=1 ;;
        --dry-run|-n) dry_run=1 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "uninstall.sh: unknown argument '$argument' (--help lists them)" >&2; exit 2 ;;
    esac
done

home="${HOME:?HOME is not set}"
uid="$(id -u)"

# A folder of the suite: its own variable, else below VELTRANE_HOME, else the default.
folder() {
    local own="$1" sub="$2" default="$3"
    if [ -n "${!own:-}" ]; then
        echo "${!own}"
    elif [ -n "${VELTRANE_HOME:-}" ]; then
        echo "$VELTRANE_HOME/$sub"
    else
        echo "$default"
    fi
}

config_default="$home/.config"
case "${XDG_CONFIG_HOME:-}" in /*) config_default="$XDG_CONFIG_HOME" ;; esac
tmp_base="/tmp"
case "${TMPDIR:-}" in /*) tmp_base="$TMPDIR" ;; esac

link_dir="$(folder VELTRANE_LINK_DIR link "$home/.local/share/Veltrane/PellarinVocal")"
appdata="$(folder VELTRANE_APPDATA_DIR appdata "$config_default")"
documents="$(folder VELTRANE_DOCUMENTS_DIR documents "$home/Documents")"
temp_dirs=("$(folder VELTRANE_TEMP_DIR temp "$tmp_base/veltrane-$uid")")
# The private folder used when the shared temp folder's is not this user's own.
[ -n "${XDG_RUNTIME_DIR:-}" ] && temp_dirs+=("$XDG_RUNTIME_DIR/veltrane")
temp_dirs+=("${XDG_CACHE_HOME:-$home/.cache}/veltrane")

removed=0
remove() {
    local path="$1"
    # Only what exists and is this user's own; a symbolic link is removed, never followed.
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then
        return
    fi
    if [ ! -L "$path" ] && [ ! -O "$path" ]; then
        echo "left alone (another user's): $path" >&2
        return
    fi
    removed=$((removed + 1))
    if [ "$dry_run" = 1 ]; then
        echo "would remove $path"
    else
        rm -rf -- "$path"
        echo "removed $path"
    fi
}

# A folder the suite made, removed once nothing else is left in it.
remove_if_empty() {
    local path="$1"
    if [ "$dry_run" = 0 ] && [ -d "$path" ] && [ ! -L "$path" ] && [ -O "$path" ]; then
        rmdir -- "$path" 2>/dev/null && echo "removed $path" || true
    fi
}

for plugin in Melisorn Tessarel Quorvane; do
    remove "$home/.vst3/$plugin.vst3"
done

if [ "$user_data" = 1 ]; then
    # The link record, its lock and the lock's guard, and a record being replaced.
    remove "$link_dir/QuorvaneIPC_v9.dat"
    remove "$link_dir/QuorvaneIPC_v9.dat.lock"
    remove "$link_dir/QuorvaneIPC_v9.dat.lock.guard"
    for leftover in "$link_dir"/.QuorvaneIPC_v9.dat.*.tmp; do
        remove "$leftover"
    done
    if [ -z "${VELTRANE_LINK_DIR:-}" ]; then
        remove_if_empty "$link_dir"
        [ -z "${VELTRANE_HOME:-}" ] && remove_if_empty "$home/.local/share/Veltrane"
    fi

    remove "$appdata/PellarinVocal"
    remove "$appdata/Veltrane/Melisorn"
    remove_if_empty "$appdata/Veltrane"
    remove "$appdata/Kelvaro/QuorvaneIPC_v8.dat"
    remove "$appdata/Kelvaro/QuorvaneIPC_record.dat"
    remove_if_empty "$appdata/Kelvaro"

    for temp in "${temp_dirs[@]}"; do
        remove "$temp/OrbelinPro"
        remove "$temp/Melisorn_Updates"
        if [ -z "${VELTRANE_TEMP_DIR:-}" ] && [ -z "${VELTRANE_HOME:-}" ]; then
            remove_if_empty "$temp"
        fi
    done
fi

if [ "$presets" = 1 ]; then
    remove "$documents/Melisorn/Presets"
    remove_if_empty "$documents/Melisorn"
    remove "$appdata/Kelvaro/BeatGatePresets"
    remove_if_empty "$appdata/Kelvaro"
fi

if [ "$removed" = 0 ]; then
    echo "nothing to remove"
fi
