-- The session the GUI check opens in Ardour's GUI: a vocal track with Melisorn, a music track with
-- Tessarel and Quorvane on the master bus, all at their defaults. Prints "WINDOW <plug-in> <name>"
-- with the name Ardour gives each plug-in's window in the session's window list, then "BUILT".
-- Run by daw-gui-check.sh (session folder and name and this folder in the environment).
io.stdout:setvbuf ("no")
local folder, name = os.getenv ("DAW_GUI_SESSION_DIR"), os.getenv ("DAW_GUI_SESSION_NAME")
dofile (os.getenv ("DAW_CHECK_SCRIPTS") .. "/plugin-session.lua")

for _, added in ipairs (buildPluginSession (folder, name, function () return true end)) do
    -- A processor's window is "P-<route id>-<processor id>" in the session's window list.
    print ("WINDOW " .. added.plugin .. " P-" .. added.route:to_stateful ():id ():to_s () .. "-" .. added.processor:to_stateful ():id ():to_s ())
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("BUILT")
