-- A session as a user leaves it between takes: a vocal track with Melisorn, a music track with
-- Tessarel and Quorvane on the master bus, all at their defaults, no editor, the transport stopped
-- (Ardour keeps running its plug-ins on silence). Prints "IDLE <seconds>" once everything is in
-- place, stays until its keep file is gone (at most that long) and closes. Run by daw-idle-cpu.sh (session folder, name, time and the
-- plug-ins to load in the environment; the tracks are there either way).
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_IDLE_SESSION_DIR"), os.getenv ("DAW_IDLE_SESSION_NAME")
local seconds = tonumber (os.getenv ("DAW_IDLE_SECONDS") or "30")
local wanted = os.getenv ("DAW_IDLE_PLUGINS") or "Melisorn Tessarel Quorvane"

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
    if string.find (" " .. wanted .. " ", " " .. entry[1] .. " ", 1, true) then
        local processor = ARDOUR.LuaAPI.new_plugin (Session, entry[1], ARDOUR.PluginType.VST3, "")
        assert (not processor:isnil (), entry[1] .. " is not installed where Ardour looks")
        entry[2]:add_processor_by_index (processor, 0, nil, true)
    end
end

-- With DAW_IDLE_KEEP_FILE set, the session stays while that file exists (the reader removes it
-- when it is done), at most the given seconds.
local keep = os.getenv ("DAW_IDLE_KEEP_FILE")
local function kept ()
    if not keep then return true end
    local file = io.open (keep, "r")
    if file then file:close () return true end
    return false
end

print ("IDLE " .. seconds)
for _ = 1, seconds * 10 do
    if not kept () then break end
    ARDOUR.LuaAPI.usleep (100000)
end
close_session ()
print ("CLOSED")
