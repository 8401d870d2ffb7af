// vsthost's command line: its commands, the options each takes, their help texts, and the checks
// that turn a mistyped line into one message naming what is wrong (nothing is guessed: a number
// that is not one, a value out of its range, an option the command does not take are refused).
#pragma once

#include "EditorSnapshot.h"
#include "HostedPlugin.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace veltrane::host
{
/** The sample rates a plug-in is run at (--rate, and a file's own rate where --rate is not given). */
constexpr double lowestRate = 8000.0, highestRate = 768000.0;
/** How long `show` keeps its windows open and `hold` its plug-in, in seconds. */
constexpr double shortestTime = 0.001, longestTime = 1.0e6;

struct Invocation
{
    juce::String command;              // "info", "params", "render", ...
    juce::StringArray arguments;       // what follows the command that is no option: BUNDLE first

    double rate = 48000.0;
    bool rateGiven = false;
    int block = 512;
    int channels = 2;
    std::vector<std::pair<juce::String, float>> sets;   // in the order given
    Transport transport;
    bool bypass = false;
    bool quiet = false;
    bool silentBlocks = false;
    juce::String loadState, saveState;
    SnapshotOptions snapshot;
    double seconds = 30.0;             // show
    double holdSeconds = 0.0;          // hold
};

struct ParsedCommandLine
{
    enum class Outcome { run, help, mistake };

    Outcome outcome = Outcome::mistake;
    Invocation invocation;
    /** The help text (help) or the one line naming the mistake (mistake). */
    juce::String text;
};

/** Reads vsthost's arguments (without the program name). */
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

/** A whole text that is a finite decimal number ("12", "-0.5", "1e3"); nothing for anything else
    ("", " 1", "1x", "nan", "inf"). */
std::optional<double> parseNumber (const juce::String& text);

} // namespace veltrane::host
