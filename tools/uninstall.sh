#!/usr/bin/env bash
# Removes what tools/install.sh installed (the three bundles in ~/.vst3) and, when asked, what the
# plug-ins wrote for this user: --user-data adds the settings, the link folder and the temporary
# files; --presets adds the user's own presets (Melisorn's and the beat-gate presets). --dry-run
# lists what would go and removes nothing: the same list a real run prints.
#
# The folders are found as the plug-ins find them (platform/PlatformFolders.cpp: VELTRANE_HOME,
# VELTRANE_LINK_DIR, VELTRANE_APPDATA_DIR, VELTRANE_DOCUMENTS_DIR, VELTRANE_TEMP_DIR,
# XDG_CONFIG_HOME, XDG_CACHE_HOME, TMPDIR), so run it with the environment the DAW had; the test
# uninstall_tests checks that both agree. The rules this script keeps, as the plug-ins do:
# - the link and temp folders must be real folders of this user's (not a link); the plug-ins refuse
#   any other and so never wrote into it. The temp folder's fallback in the cache folder is looked
#   at too, since the plug-ins used it whenever the shared temp folder's name was taken.
# - relative XDG_* and TMPDIR values are ignored. A relative VELTRANE_* value was taken from the
#   DAW's working folder, which this script cannot know: that folder is named and left alone.
# It also passes through no link and no other user's folder below those folders, removes no link
# among the plug-ins' files (the plug-ins make none), removes only the suite's own files and
# folders (never a folder a variable names as a whole) and names everything it leaves alone.
set -euo pipefail
shopt -s nullglob dotglob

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
        *) printf "uninstall.sh: unknown argument '%s' (--help lists them)\n" "$argument" >&2; exit 2 ;;
    esac
done

uid="$(id -u)"
home="${HOME:-}"
if [ -z "$home" ]; then
    home="$(getent passwd "$uid" | cut -d: -f6)" || home=""
fi

#------------------------------------------------------------------------------------------------
# Paths

without_trailing_slashes() {
    local path="$1"
    while [ "${#path}" -gt 1 ] && [ "${path%/}" != "$path" ]; do
        path="${path%/}"
    done
    REPLY="$path"
}

# joined BASE REL: BASE/REL in the form the listing of BASE's folders gives (either may be empty).
joined() {
    if [ -z "$2" ]; then REPLY="$1"
    elif [ -z "$1" ]; then REPLY="$2"
    elif [ "$1" = / ]; then REPLY="/$2"
    else REPLY="$1/$2"; fi
}

declare -A named=()
# Says once why a path is left alone.
leave_alone() {
    local why="$1" path="$2"
    [ -n "${named[$path]+set}" ] && return 0
    named[$path]=1
    printf 'left alone (%s): %s\n' "$why" "$path" >&2
}

# Sets REPLY to why PATH is not a real folder of this user's, or to nothing when it is one.
why_not_own_folder() {
    if [ -L "$1" ]; then REPLY="a link"
    elif [ ! -d "$1" ]; then REPLY="not a folder"
    elif [ ! -O "$1" ]; then REPLY="another user's"
    else REPLY=""; fi
}

# A folder of the suite, chosen as the plug-ins choose it: its own variable, else VELTRANE_HOME/SUB,
# else DEFAULT. Sets chosen (empty when none can be used) and chosen_by (the variable, or nothing
# for the default).
chosen=""
chosen_by=""
choose() {
    local own="$1" sub="$2" default="$3" value
    if [ -n "${!own:-}" ]; then
        chosen_by="$own"; value="${!own}"
    elif [ -n "${VELTRANE_HOME:-}" ]; then
        chosen_by=VELTRANE_HOME; value="$VELTRANE_HOME"
    else
        chosen_by=""; without_trailing_slashes "$default"; chosen="$REPLY"; return 0
    fi
    case "$value" in
        /*) without_trailing_slashes "$value"
            if [ "$chosen_by" = VELTRANE_HOME ]; then joined "$REPLY" "$sub"; fi
            chosen="$REPLY" ;;
        *) leave_alone "not an absolute path: the plug-ins took it from the DAW's working folder" "$chosen_by=$value"
           chosen="" ;;
    esac
}

# A folder the plug-ins use only as a private folder of this user's: anything else there is named
# and the folder counts as none. Sets REPLY to the folder or to nothing.
private_folder() {
    REPLY=""
    [ -n "$1" ] || return 0
    [ -e "$1" ] || [ -L "$1" ] || return 0
    why_not_own_folder "$1"
    if [ -n "$REPLY" ]; then
        leave_alone "$REPLY" "$1"
        REPLY=""
    else
        REPLY="$1"
    fi
}

# An absolute XDG_* value, else the default below the home folder (the plug-ins ignore relative ones).
xdg_folder() {
    local value="${!1:-}"
    case "$value" in
        /*) without_trailing_slashes "$value" ;;
        *) REPLY="$home/$2" ;;
    esac
}

#------------------------------------------------------------------------------------------------
# The plan: what goes, in order. A dry run prints it; a real run carries it out and prints the same.

plan_kinds=()
plan_paths=()
declare -A planned=()
add_to_plan() {
    plan_kinds+=("$1")
    plan_paths+=("$2")
    planned[$2]=1
}

# True when every folder between BASE and REL's last part exists and is a real folder of this
# user's; the first one that is not is named.
reachable() {
    local folder="$1" rest="$2"
    while [ "${rest#*/}" != "$rest" ]; do
        joined "$folder" "${rest%%/*}"; folder="$REPLY"
        rest="${rest#*/}"
        [ -e "$folder" ] || [ -L "$folder" ] || return 1
        why_not_own_folder "$folder"
        if [ -n "$REPLY" ]; then
            leave_alone "$REPLY" "$folder"
            return 1
        fi
    done
}

# plan_removal BASE REL [link-too]: BASE/REL with everything in it, when it is this user's own and
# not a link (link-too: a link there is removed itself, never followed).
plan_removal() {
    local base="$1" rel="$2" path
    [ -n "$base" ] || return 0
    reachable "$base" "$rel" || return 0
    joined "$base" "$rel"; path="$REPLY"
    [ -e "$path" ] || [ -L "$path" ] || return 0
    if [ -L "$path" ]; then
        if [ "${3:-}" = link-too ]; then add_to_plan remove "$path"; else leave_alone "a link" "$path"; fi
    elif [ ! -O "$path" ]; then
        leave_alone "another user's" "$path"
    else
        add_to_plan remove "$path"
    fi
}

# plan_leftovers BASE DIR NAME: the hidden ".NAME.<pid>.<n>.tmp" files of the plug-ins' atomic
# writes of DIR/NAME, left when a process ended half-way.
plan_leftovers() {
    local base="$1" dir="$2" name="$3" folder entry leaf
    [ -n "$base" ] || return 0
    if [ -n "$dir" ]; then
        reachable "$base" "$dir/$name" || return 0
    fi
    joined "$base" "$dir"; folder="$REPLY"
    [ -d "$folder" ] && [ ! -L "$folder" ] || return 0
    for entry in "$folder/.$name".*.tmp; do
        leaf="${entry##*/}"
        if [[ "$leaf" =~ ^\.(.+)\.[0-9]+\.[0-9]+\.tmp$ ]] && [ "${BASH_REMATCH[1]}" = "$name" ]; then
            joined "$dir" "$leaf"
            plan_removal "$base" "$REPLY"
        fi
    done
}

# plan_if_emptied BASE REL: a folder the suite made, when nothing but what is planned is left in it.
plan_if_emptied() {
    local base="$1" rel="$2" folder entry
    [ -n "$base" ] || return 0
    if [ -n "$rel" ]; then
        reachable "$base" "$rel" || return 0
    fi
    joined "$base" "$rel"; folder="$REPLY"
    [ -e "$folder" ] || [ -L "$folder" ] || return 0
    why_not_own_folder "$folder"
    if [ -n "$REPLY" ]; then
        leave_alone "$REPLY" "$folder"
        return 0
    fi
    [ -z "${planned[$folder]+set}" ] || return 0
    for entry in "$folder"/*; do
        [ -n "${planned[$entry]+set}" ] || return 0
    done
    add_to_plan remove-folder "$folder"
}

#------------------------------------------------------------------------------------------------
# The folders

case "$home" in
    /*) without_trailing_slashes "$home"; home="$REPLY" ;;
    *) printf 'uninstall.sh: the home folder is not an absolute path: %s\n' "$home" >&2; exit 2 ;;
esac

xdg_folder XDG_CONFIG_HOME .config; config_home="$REPLY"
xdg_folder XDG_CACHE_HOME .cache; cache_home="$REPLY"
tmp_base="/tmp"
case "${TMPDIR:-}" in /*) without_trailing_slashes "$TMPDIR"; tmp_base="$REPLY" ;; esac

# Removal of an emptied folder: the default's own folders and VELTRANE_HOME's sub-folders, never a
# folder a VELTRANE_*_DIR variable names.
emptied_if_ours() {   # emptied_if_ours CHOSEN_BY FOLDER
    case "$1" in ""|VELTRANE_HOME) plan_if_emptied "$2" "" ;; esac
}

for plugin in Melisorn Tessarel Quorvane; do
    plan_removal "$home/.vst3" "$plugin.vst3" link-too
done

if [ "$user_data" = 1 ] || [ "$presets" = 1 ]; then
    choose VELTRANE_APPDATA_DIR appdata "$config_home"
    appdata="$chosen"; appdata_by="$chosen_by"
fi

if [ "$user_data" = 1 ]; then
    choose VELTRANE_LINK_DIR link "$home/.local/share/Veltrane/PellarinVocal"
    link_by="$chosen_by"
    private_folder "$chosen"; link_dir="$REPLY"
    # The link record, its lock and the lock's guard, and a record being replaced.
    for name in QuorvaneIPC_v9.dat QuorvaneIPC_v9.dat.lock QuorvaneIPC_v9.dat.lock.guard; do
        plan_removal "$link_dir" "$name"
    done
    plan_leftovers "$link_dir" "" QuorvaneIPC_v9.dat
    emptied_if_ours "$link_by" "$link_dir"
    [ -z "$link_by" ] && plan_if_emptied "$home/.local/share" Veltrane

    plan_removal "$appdata" PellarinVocal
    plan_removal "$appdata" Veltrane/Melisorn
    plan_if_emptied "$appdata" Veltrane
    plan_removal "$appdata" Kelvaro/QuorvaneIPC_v8.dat
    plan_removal "$appdata" Kelvaro/QuorvaneIPC_record.dat
    plan_leftovers "$appdata" Kelvaro QuorvaneIPC_record.dat

    # The temp folder, and the one in the cache folder the plug-ins use while its name is taken.
    joined "$tmp_base" "veltrane-$uid"
    choose VELTRANE_TEMP_DIR temp "$REPLY"
    temp_by="$chosen_by"
    temp_folders=("$chosen")
    [ -z "$temp_by" ] && temp_folders+=("$cache_home/veltrane/temp")
    for folder in "${temp_folders[@]}"; do
        private_folder "$folder"; temp="$REPLY"
        plan_removal "$temp" OrbelinPro
        plan_removal "$temp" Melisorn_Updates
        emptied_if_ours "$temp_by" "$temp"
    done
    [ -z "$temp_by" ] && plan_if_emptied "$cache_home" veltrane
fi

if [ "$presets" = 1 ]; then
    choose VELTRANE_DOCUMENTS_DIR documents "$home/Documents"
    documents="$chosen"; documents_by="$chosen_by"
    plan_removal "$documents" Melisorn/Presets
    plan_if_emptied "$documents" Melisorn
    plan_removal "$appdata" Kelvaro/BeatGatePresets
    [ "$documents_by" = VELTRANE_HOME ] && plan_if_emptied "$documents" ""
fi

if [ "$user_data" = 1 ] || [ "$presets" = 1 ]; then
    plan_if_emptied "$appdata" Kelvaro
    [ "$appdata_by" = VELTRANE_HOME ] && plan_if_emptied "$appdata" ""
fi

#------------------------------------------------------------------------------------------------

if [ "${#plan_paths[@]}" = 0 ]; then
    echo "nothing to remove"
    exit 0
fi

status=0
for index in "${!plan_paths[@]}"; do
    path="${plan_paths[$index]}"
    if [ "$dry_run" = 1 ]; then
        printf 'would remove %s\n' "$path"
        continue
    fi
    # An emptied folder goes only while it is still empty.
    case "${plan_kinds[$index]}" in
        remove-folder) rmdir -- "$path" 2>/dev/null && done_ok=1 || done_ok=0 ;;
        *) rm -rf -- "$path" && done_ok=1 || done_ok=0 ;;
    esac
    if [ "$done_ok" = 1 ]; then
        printf 'removed %s\n' "$path"
    else
        printf 'uninstall.sh: could not remove %s\n' "$path" >&2
        status=1
    fi
done
exit "$status"
