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

# The same for Ardour's GUI: the first-run wizard is done, and the engine starts by itself on the
# Dummy backend (Silence) instead of asking. GUI_BEHAVIOUR is what closing a plug-in window does
# (PluginGUIHide, Ardour's default, or PluginGUIDestroyVST: the editor goes and the next opening is
# a first one). Usage: private_ardour_gui WORK BUNDLES GUI_BEHAVIOUR
private_ardour_gui()
{
    local work="$1" bundles="$2" behaviour="$3"
    mkdir -p "$work/config/ardour7" "$work/cache"
    : > "$work/config/ardour7/.a7"
    cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$bundles"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="plugin-gui-behavior" value="$behaviour"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" active="1" use-buffered-io="0" midi-option="" lm-input="" lm-output="" lru="$(date +%s)">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
}
