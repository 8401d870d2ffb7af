# Sourced by the by-hand DAW tools: gives Ardour 7 settings and a plug-in cache of its own inside
# a working folder, with the Dummy backend shown and the bundles' folder as the place it looks for
# VST3 plug-ins. Usage: private_ardour WORK BUNDLES (exports XDG_CONFIG_HOME and XDG_CACHE_HOME).
private_ardour()
{
    private_ardour_config "$1" "$2" "" ""
}

# The same for Ardour's GUI: the first-run wizard is done, and the engine starts by itself on the
# Dummy backend (Silence) instead of asking. GUI_BEHAVIOUR is what closing a plug-in window does
# (PluginGUIHide, Ardour's default, or PluginGUIDestroyVST: the editor goes and the next opening is
# a first one). Usage: private_ardour_gui WORK BUNDLES GUI_BEHAVIOUR
private_ardour_gui()
{
    local work="$1" bundles="$2" behaviour="$3"
    mkdir -p "$work/config/ardour7"
    : > "$work/config/ardour7/.a7"
    local options='    <Option name="try-autostart-engine" value="1"/>
    <Option name="plugin-gui-behavior" value="'"$behaviour"'"/>
'
    local engine='  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" active="1" use-buffered-io="0" midi-option="" lm-input="" lm-output="" lru="'"$(date +%s)"'">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
'
    private_ardour_config "$work" "$bundles" "$options" "$engine"
}

# Both: the settings file, with more options (whole lines) and more sections (whole lines) after
# the common ones. Usage: private_ardour_config WORK BUNDLES OPTIONS SECTIONS
private_ardour_config()
{
    local work="$1" bundles="$2" options="$3" sections="$4"
    mkdir -p "$work/config/ardour7" "$work/cache"
    cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$bundles"/>
${options}  </Config>
${sections}</Ardour>
XML
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
}
