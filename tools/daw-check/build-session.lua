-- Builds the smoke-check session with the Dummy backend: a vocal track with Melisorn, a music
-- track with Tessarel, Quorvane on the master bus, a few seconds of the backend's generated noise
-- recorded on both tracks, non-default values (Melisorn bypassed) set on every plug-in; saves and
-- closes. Prints one "SET" line per value. Run by daw-check.sh, which passes the session folder and
-- name and this folder in the environment.
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_CHECK_SESSION_DIR"), os.getenv ("DAW_CHECK_SESSION_NAME")
dofile (os.getenv ("DAW_CHECK_SCRIPTS") .. "/values.lua")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (not backend:isnil (), "no Dummy backend")
backend:set_device_name ("Pink Noise")
local session = create_session (folder, name, 48000)
assert (session, "the session could not be created")

local function waitUntil (condition, seconds)
    for _ = 1, seconds * 100 do
        if condition () then return true end
        ARDOUR.LuaAPI.usleep (10000)
    end
    return condition ()
end

local tracks = {}
for _, trackName in ipairs ({ "Vocal", "Music" }) do
    local list = Session:new_audio_track (1, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    tracks[trackName] = list:front ()
end

-- Record the generated signal on both tracks.
for _, track in pairs (tracks) do
    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
end
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
assert (waitUntil (function () return Session:transport_rolling () end, 20), "the transport did not start")
assert (waitUntil (function () return Session:transport_sample () >= recordSeconds * 48000 end, 60), "recording stalled")
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
assert (waitUntil (function () return not Session:transport_rolling () end, 20), "the transport did not stop")
Session:disable_record (false, false)
for _, track in pairs (tracks) do
    track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
end

local routes = { Melisorn = tracks.Vocal, Tessarel = tracks.Music, Quorvane = Session:master_out () }
for _, plugin in ipairs (pluginOrder) do
    local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin, ARDOUR.PluginType.VST3, "")
    assert (not processor:isnil (), plugin .. " is not installed where Ardour looks")
    routes[plugin]:add_processor_by_index (processor, 0, nil, true)
    for _, entry in ipairs (savedValues[plugin]) do
        local index = parameterIndex (processor, entry[1])
        assert (index, plugin .. " has no parameter " .. entry[1])
        assert (ARDOUR.LuaAPI.set_processor_param (processor, index, entry[2]), "cannot set " .. entry[1])
        print (string.format ("SET\t%s\t%s\t%.6f", plugin, entry[1], entry[2]))
    end
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("BUILT")
