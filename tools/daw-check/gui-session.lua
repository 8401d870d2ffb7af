-- The session the GUI check opens in Ardour's GUI: a vocal track with Melisorn, a music track with
-- Tessarel and Quorvane on the master bus, all at their defaults. Prints "WINDOW <plug-in> <name>"
-- with the name Ardour gives each plug-in's window in the session's window list, then "BUILT".
-- Run by daw-gui-check.sh (session folder and name in the environment).
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_GUI_SESSION_DIR"), os.getenv ("DAW_GUI_SESSION_NAME")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (not backend:isnil (), "no Dummy backend")
backend:set_device_name ("Silence")
local session = create_session (folder, name, 48000)
assert (session, "the session could not be created")

local routes = {}
for _, trackName in ipairs ({ "Vocal", "Music" }) do
    local list = Session:new_audio_track (1, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    routes[trackName] = list:front ()
end

for _, entry in ipairs ({ { "Melisorn", routes.Vocal }, { "Tessarel", routes.Music }, { "Quorvane", Session:master_out () } }) do
    local processor = ARDOUR.LuaAPI.new_plugin (Session, entry[1], ARDOUR.PluginType.VST3, "")
    assert (not processor:isnil (), entry[1] .. " is not installed where Ardour looks")
    entry[2]:add_processor_by_index (processor, 0, nil, true)
    -- A processor's window is "P-<route id>-<processor id>" in the session's window list.
    print ("WINDOW " .. entry[1] .. " P-" .. entry[2]:to_stateful ():id ():to_s () .. "-" .. processor:to_stateful ():id ():to_s ())
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("BUILT")
