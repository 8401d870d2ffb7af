-- Reopens the saved smoke-check session, prints every value it set as read back ("READ" lines)
-- and saves one snapshot per variation (one value changed, or Quorvane taken off the master) for
-- the exports. Run by daw-check.sh (session folder, name and this folder in the environment).
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_CHECK_SESSION_DIR"), os.getenv ("DAW_CHECK_SESSION_NAME")
dofile (os.getenv ("DAW_CHECK_SCRIPTS") .. "/values.lua")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (not backend:isnil (), "no Dummy backend")
local session = load_session (folder, name)
assert (session, "the session could not be opened")

local routes = { Melisorn = Session:route_by_name ("Vocal"), Tessarel = Session:route_by_name ("Music"), Quorvane = Session:master_out () }
local processors = {}
for _, plugin in ipairs (pluginOrder) do
    local processor = findPlugin (routes[plugin], plugin)
    assert (processor, plugin .. " is missing after reopening")
    processors[plugin] = processor
    for _, entry in ipairs (savedValues[plugin]) do
        local index = parameterIndex (processor, entry[1])
        local value = index and ARDOUR.LuaAPI.get_processor_param (processor, index, true) or -1
        print (string.format ("READ\t%s\t%s\t%.6f\t%.6f", plugin, entry[1], entry[2], value))
    end
end

-- The latency Quorvane reports right after the load (a 5 ms lookahead: 239 samples at 48 kHz).
local ok, latency = pcall (function () return processors.Quorvane:to_insert ():effective_latency () end)
if not ok then ok, latency = pcall (function () return processors.Quorvane:signal_latency () end) end
if ok then print ("LATENCY\tQuorvane\t" .. tostring (latency)) end

for _, v in ipairs (variations) do
    local processor = processors[v.plugin]
    if v.remove then
        routes[v.plugin]:remove_processor (processor, nil, true)
        Session:save_state (v.snapshot, false, false, false, false, false)
        routes[v.plugin]:add_processor_by_index (processor, 0, nil, true)
    else
        local index = parameterIndex (processor, v.parameter)
        local saved = ARDOUR.LuaAPI.get_processor_param (processor, index, true)
        ARDOUR.LuaAPI.set_processor_param (processor, index, v.value)
        Session:save_state (v.snapshot, false, false, false, false, false)
        ARDOUR.LuaAPI.set_processor_param (processor, index, saved)
    end
    print ("SNAPSHOT\t" .. v.snapshot)
end

-- The ducking snapshots: several values changed at once, the vocal's fader down, Quorvane off.
for _, v in ipairs (duckVariations) do
    local saved = {}
    for plugin, entries in pairs (duckChanges (v.ducker)) do
        for _, entry in ipairs (entries) do
            local index = parameterIndex (processors[plugin], entry[1])
            assert (index, plugin .. " has no parameter " .. entry[1])
            table.insert (saved, { processors[plugin], index, ARDOUR.LuaAPI.get_processor_param (processors[plugin], index, true) })
            assert (ARDOUR.LuaAPI.set_processor_param (processors[plugin], index, entry[2]), "cannot set " .. entry[1])
        end
    end
    local fader = routes.Melisorn:gain_control ()
    local faderWas = fader:get_value ()
    fader:set_value (0, PBD.GroupControlDisposition.NoGroup)
    routes.Quorvane:remove_processor (processors.Quorvane, nil, true)
    Session:save_state (v.snapshot, false, false, false, false, false)
    routes.Quorvane:add_processor_by_index (processors.Quorvane, 0, nil, true)
    fader:set_value (faderWas, PBD.GroupControlDisposition.NoGroup)
    for _, s in ipairs (saved) do
        ARDOUR.LuaAPI.set_processor_param (s[1], s[2], s[3])
    end
    print ("SNAPSHOT\t" .. v.snapshot)
end

close_session ()
print ("REOPENED")
