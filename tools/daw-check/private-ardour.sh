# Sourced by the by-hand DAW tools: gives Ardour 7 settings and a plug-in cache of its own inside
# a working folder, with the Dummy backend shown and the bundles' folder as the place it looks for
# VST3 plug-ins. Usage: private_ardour WORK BUNDLES (exports XDG_CONFIG_HOME and XDG_CACHE_HOME).
private_ardour()
{
    local work="$1" bundles="$2"
    mkdir -p "$work/config/ardour7" "$work/cache"
    cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$bundles"/>
  </Config>
</Ardour>
XML
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
}
