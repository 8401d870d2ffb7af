-- What the smoke check sets, reads back and varies (normalised 0..1 values, as Ardour shows a
-- VST3 plug-in's parameters), and the helpers the session scripts share.
recordSeconds = 6
pluginOrder = { "Melisorn", "Tessarel", "Quorvane" }

savedValues = {
    Melisorn = { { "Bypass", 1.0 }, { "De-Esser Ratio", 0.3 }, { "Comp Auto Makeup", 0.0 }, { "Intensity", 0.4 },
                 { "Comp Makeup", 0.7 }, { "Delay HPF", 0.5 } },
    Tessarel = { { "Output Gain", 0.5 }, { "Auto Gain", 0.0 }, { "Tempo Mode", 0.5 } },
    Quorvane = { { "Lookahead", 4.9 / 9.9 }, { "Threshold", 0.7 }, { "Output Gain", 0.4 } },
}

-- One snapshot per variation of the saved session: what an export of it must show.
variations = {
    { snapshot = "melisorn-active", plugin = "Melisorn", parameter = "Bypass", value = 0.0 },
    { snapshot = "tessarel-gain", plugin = "Tessarel", parameter = "Output Gain", value = 0.3 },
    { snapshot = "quorvane-gain", plugin = "Quorvane", parameter = "Output Gain", value = 0.2 },
    { snapshot = "no-quorvane", plugin = "Quorvane", remove = true },
}

-- The ducker under a singing vocal: Melisorn active on the vocal (its fader down, so that the
-- master holds the music alone), every Tessarel band set to duck by duckDepthDb below a low
-- threshold, Quorvane off the master; once with the ducker on, once off.
duckDepthDb = 6
local duckSettings = {
    { "Duck Amount", 7 / 18 }, { "Duck Threshold", 10 / 60 }, { "Duck Ratio", 1.0 }, { "Imager Enabled", 0.0 },
    { "Low Duck", duckDepthDb / 18 }, { "Low-Mid Duck", duckDepthDb / 18 }, { "Mid Duck", duckDepthDb / 18 },
    { "High-Mid Duck", duckDepthDb / 18 }, { "High Duck", duckDepthDb / 18 },
}
duckVariations = {
    { snapshot = "ducker-on", ducker = 1.0 },
    { snapshot = "ducker-off", ducker = 0.0 },
}
function duckChanges (ducker)
    local changes = { Melisorn = { { "Bypass", 0.0 } }, Tessarel = { { "Ducker Enabled", ducker } } }
    for _, entry in ipairs (duckSettings) do
        table.insert (changes.Tessarel, entry)
    end
    return changes
end

-- The index among the plug-in's input controls of the parameter with this name, or nil.
function parameterIndex (processor, label)
    local plug = processor:to_insert ():plugin (0)
    local n = 0
    for j = 0, plug:parameter_count () - 1 do
        if plug:parameter_is_control (j) and plug:parameter_is_input (j) then
            if plug:parameter_label (j) == label then return n end
            n = n + 1
        end
    end
    return nil
end

-- The first processor on the route whose plug-in has this name.
function findPlugin (route, name)
    for i = 0, 32 do
        local processor = route:nth_plugin (i)
        if processor:isnil () then return nil end
        if processor:display_name ():find (name, 1, true) then return processor end
    end
    return nil
end
