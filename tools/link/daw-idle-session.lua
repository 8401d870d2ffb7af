-- A session as a user leaves it between takes: a vocal track with Melisorn, a music track with
-- Tessarel and Quorvane on the master bus, all at their defaults, no editor, the transport stopped
-- (Ardour keeps running its plug-ins on silence). Prints "IDLE <seconds>" once everything is in
-- place, stays until its keep file is gone (at most that long) and closes. Run by daw-idle-cpu.sh
-- (session folder, name, time, the plug-ins to load and the DAW tools' script folder in the
-- environment; the tracks are there either way).
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_IDLE_SESSION_DIR"), os.getenv ("DAW_IDLE_SESSION_NAME")
local seconds = tonumber (os.getenv ("DAW_IDLE_SECONDS") or "30")
local wanted = os.getenv ("DAW_IDLE_PLUGINS") or "Melisorn Tessarel Quorvane"

dofile (os.getenv ("DAW_CHECK_SCRIPTS") .. "/plugin-session.lua")

buildPluginSession (folder, name, function (plugin)
    return string.find (" " .. wanted .. " ", " " .. plugin .. " ", 1, true) ~= nil
end)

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
