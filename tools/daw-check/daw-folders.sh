# Sourced first by the by-hand DAW tools: where the bundles are and where the tool works.

# Sets bundles (VELTRANE_DAW_BUNDLES, default ~/.vst3) and work (VELTRANE_DAW_WORK, default a new
# folder /tmp/veltrane-STEM.XXXXXX). Usage: daw_folders STEM
daw_folders()
{
    bundles="${VELTRANE_DAW_BUNDLES:-$HOME/.vst3}"
    work="${VELTRANE_DAW_WORK:-$(mktemp -d "/tmp/veltrane-$1.XXXXXX")}"
}

# Ends the tool (status 2) unless the bundles' folder holds every plug-in's bundle.
# Usage: require_bundles TOOL PLUGIN...
require_bundles()
{
    local tool="$1" plugin
    shift
    for plugin in "$@"; do
        if [ ! -d "$bundles/$plugin.vst3" ]; then
            echo "$tool: no $plugin.vst3 in $bundles (set VELTRANE_DAW_BUNDLES or install the bundles)" >&2
            exit 2
        fi
    done
}
