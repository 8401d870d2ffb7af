-- Loaded (dofile) by the DAW tools' session scripts run with ardour7-lua: the session a user sets
-- the plug-ins up in, on the Dummy backend (Silence).

-- Creates the session (then `Session`) with a vocal and a music track and puts each plug-in `wants`
-- accepts (a function of the plug-in's name) at its defaults where a user puts it: Melisorn on the
-- vocal track, Tessarel on the music track, Quorvane on the master bus. Returns what it added, in
-- that order: { plugin = name, route = the route, processor = the plug-in's processor }.
function buildPluginSession (folder, name, wants)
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

    local added = {}
    for _, entry in ipairs ({ { "Melisorn", routes.Vocal }, { "Tessarel", routes.Music }, { "Quorvane", Session:master_out () } }) do
        if wants (entry[1]) then
            local processor = ARDOUR.LuaAPI.new_plugin (Session, entry[1], ARDOUR.PluginType.VST3, "")
            assert (not processor:isnil (), entry[1] .. " is not installed where Ardour looks")
            entry[2]:add_processor_by_index (processor, 0, nil, true)
            table.insert (added, { plugin = entry[1], route = entry[2], processor = processor })
        end
    end
    return added
end
