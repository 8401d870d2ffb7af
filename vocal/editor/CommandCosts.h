// What each kind of remote command has cost lately on the command poll's clock, so that the poll
// can tell before a line runs whether it would end past the poll's budget (the line then waits in
// the file for the next poll instead of holding the message thread).
#pragma once

#include <juce_core/juce_core.h>

#include <map>

class CommandCosts
{
public:
    /** The time a line is expected to take, in ms: what its command cost lately, or 0 for a
        command not seen yet. */
    double expected (const juce::String& line) const;

    /** Notes what a line of a known command took. A dearer run is believed at once; cheaper
        runs bring the estimate down by half the difference each, so that one slow run (a disk
        that stalled once) is not expected of every later line. */
    void note (const juce::String& line, double costMs);

    /** The command of a line: "WORD:" for a line with a value, else the whole line. */
    static juce::String commandOf (const juce::String& line);

private:
    // Only lines of known commands are noted, so this holds a few dozen entries at most.
    std::map<juce::String, double> costs;
};
