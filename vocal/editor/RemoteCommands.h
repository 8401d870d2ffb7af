// What the vocal editor does for a line of the remote command file and for its keyboard
// shortcuts: both reach the same operations of the processor, the content and its panels.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;
class ScalableContent;

class RemoteCommands
{
public:
    RemoteCommands (OrbelinProcessor& processor, ScalableContent& content);

    /** Runs one trimmed, non-empty command line; unknown lines are ignored. Returns whether a
        command word matched (whether or not it had an effect). Saves and deletions of presets
        tell the panels' preset names (no folder is read); finishBatch shows them in the lists. */
    bool execute (const juce::String& line);

    /** After a run of lines: refills each preset list whose names the lines changed, once. */
    void finishBatch();

    /** The editor's shortcuts; true when the key was used. */
    bool handleKey (const juce::KeyPress& key);

    /** C-style integer reading: leading blanks, a sign, digits up to the first other character;
        no digits give 0. Held within the int range (no overflow, however many digits). */
    static int parseInteger (const juce::String& text);
    /** A decimal number, or nothing when the text is no finite number ("nan", "inf", 1e999). No
        number at all gives 0, as the controller expects. */
    static std::optional<float> parseDecimal (const juce::String& text);

private:
    void setDelayAuto (bool on);
    void setReverbLevel (float db);
    void setParameter (const char* id, float plainValue);
    void refreshBeatGate();
    bool beatPluginAlive() const;

    OrbelinProcessor& processor;
    ScalableContent& content;
    bool beatGateListStale = false;
};
