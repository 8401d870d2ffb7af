/*
 * Turns vsthost's argument list into one of three results: an Invocation to run, a help text, or a
 * one-line mistake. Two static tables drive it. allOptions() holds each option with its help text
 * and a setter that checks the value and stores it; allCommands() holds each command with its
 * positional count and its extra options. optionsOf() merges the shared plug-in options with a
 * command's own, and that one list feeds both the command's help and parseCommandLine's check of
 * which options it accepts. parseNumber underlies every numeric check, for option values and for
 * hold's SECONDS alike.
 */
#include "VsthostCommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>

namespace veltrane::host
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // strtod skips leading white space by itself, so " 1" has to be refused here; an empty text
    // has no front character to look at.
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()) != 0)
        return std::nullopt;

    char* end = nullptr;
    // strtod sets errno only on a range error and never clears it, so it is cleared first.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The whole text must be consumed ("1x" stops at 'x'), must not be out of range ("1e999" gives
    // ERANGE) and must be finite ("inf" and "nan" parse but are not finite).
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

namespace
{
using Setter = std::function<juce::String (Invocation&, const juce::String& value)>;

// One row of the option table; valueName both marks an option that takes the next argument and
// names that value in the help and in the "needs a value" message.
struct Option
{
    const char* name;
    const char* valueName;   // nullptr: a switch without a value
    const char* help;
    Setter apply;            // returns the mistake, or an empty text
    // Only a repeatable option skips the given-twice check, and only its value is echoed back in a
    // mistake.
    bool repeatable = false;
};

juce::String quoted (const juce::String& text)
{
    return "'" + text + "'";
}

// A limit as the messages name it: "8000", "0.001", "1000000".
juce::String limitText (double value)
{
    std::ostringstream text;
    // Fifteen significant digits print each limit in the table in plain notation: 768000 as
    // "768000", 1.0e6 as "1000000", -1.0e9 as "-1000000000".
    text << std::setprecision (15) << value;
    return text.str();
}

// What a number option takes, named with the very limits it is checked against: "a sample rate
// from 8000 to 768000 Hz".
juce::String rangeText (const char* noun, double low, double high, const char* unit)
{
    // A null unit leaves the unit out, so --ticks reads "a number of ticks from 0 to 100000".
    return juce::String (noun) + " from " + limitText (low) + " to " + limitText (high) + (unit != nullptr ? " " + juce::String (unit) : juce::String());
}

// A number option within [low, high]; `whole` asks for an integer. A value outside is refused
// with `description`, rangeText's words unless given.
Setter numberIn (double low, double high, bool whole, const char* noun, const char* unit,
                 std::function<void (Invocation&, double)> store, juce::String description = {})
{
    // A given description replaces the range words; --channels passes "1 or 2", so its null noun
    // and null unit never reach rangeText.
    if (description.isEmpty())
        description = rangeText (noun, low, high, unit);
    // Captures copies of the limits, the store function and the description, so the setter still
    // works after numberIn returns and lives as long as the static table that holds it.
    return [=] (Invocation& invocation, const juce::String& text) -> juce::String
    {
        const auto value = parseNumber (text);
        // A failed parse, a value outside [low, high] and a fraction where a whole number is asked
        // for all give the same message: "--block 2.5" yields "'2.5' is not a block size from 1 to
        // 65536 samples".
        if (! value || *value < low || *value > high || (whole && *value != std::floor (*value)))
            return quoted (text) + " is not " + description;
        // store runs only after the checks, so the int casts in the block, channels, width, height
        // and ticks setters always see whole values within range.
        store (invocation, *value);
        return {};
    };
}

// The setter for --set splits at the first '='. "gain=0.5" sets gain to 0.5. "a=b=1" gives the id
// "a" and the value "b=1", which is refused as no number, and "gain=" is refused because an empty
// text is no number.
juce::String applySet (Invocation& invocation, const juce::String& pair)
{
    if (! pair.containsChar ('='))
        return "not ID=VALUE";

    const auto id = pair.upToFirstOccurrenceOf ("=", false, false);
    const auto text = pair.fromFirstOccurrenceOf ("=", false, false);
    if (id.isEmpty())
        return "names no parameter (ID=VALUE)";

    const auto value = parseNumber (text);
    if (! value || *value < 0.0 || *value > 1.0)
        return quoted (text) + " is not a normalised value from 0 to 1";

    // Each --set is appended, so a parameter set twice keeps both entries, in the order given on
    // the line.
    invocation.sets.emplace_back (id, (float) *value);
    return {};
}

const std::vector<Option>& allOptions()
{
    // Built once, on the first call. The order here does not decide the order of the help: that
    // follows pluginOptions and then each command's extraOptions. A newline inside a help text
    // starts a continuation line in optionLines.
    static const std::vector<Option> options {
        { "--rate", "HZ", "sample rate, 8000 to 768000 Hz (default 48000; render: the input file's)",
          numberIn (lowestRate, highestRate, false, "a sample rate", "Hz",
                    [] (Invocation& i, double v) { i.rate = v; i.rateGiven = true; }) },
        { "--block", "N", "block size, 1 to 65536 samples (default 512)",
          numberIn (1.0, 65536.0, true, "a block size", "samples",
                    [] (Invocation& i, double v) { i.block = (int) v; }) },
        { "--channels", "1|2", "the plug-in's input and output channels (default 2)",
          numberIn (1.0, 2.0, true, nullptr, nullptr, [] (Invocation& i, double v) { i.channels = (int) v; }, "1 or 2") },
        { "--set", "ID=VALUE", "sets a parameter (its ID as `params` shows it, its VST3 ID or its name) to a\n"
                               "normalised value from 0 to 1; may be given more than once, applied in order",
          applySet, true },
        { "--load-state", "FILE", "loads a state written by save-state, before the --set values",
          [] (Invocation& i, const juce::String& v) { i.loadState = v; return juce::String(); } },
        { "--bypass", nullptr, "engages the host bypass (without it, a --set of the bypass parameter or a\n"
                               "loaded state decides)",
          [] (Invocation& i, const juce::String&) { i.bypass = true; return juce::String(); } },
        { "--tempo", "BPM", "the play head's tempo, 0 to 999 (default 120)",
          numberIn (0.0, 999.0, false, "a tempo", "BPM", [] (Invocation& i, double v) { i.transport.bpm = v; }) },
        { "--playing", nullptr, "the transport plays (default: stopped)",
          [] (Invocation& i, const juce::String&) { i.transport.playing = true; return juce::String(); } },
        { "--ppq", "POSITION", "the play head's position in quarter notes, -1e9 to 1e9 (default 0)",
          numberIn (-1.0e9, 1.0e9, false, "a position", "quarter notes", [] (Invocation& i, double v) { i.transport.ppqPosition = v; }) },
        { "--no-position", nullptr, "the play head gives no position at all",
          [] (Invocation& i, const juce::String&) { i.transport.hasPosition = false; return juce::String(); } },
        { "--save-state", "FILE", "writes the plug-in's state after the render",
          [] (Invocation& i, const juce::String& v) { i.saveState = v; return juce::String(); } },
        { "--quiet", nullptr, "no progress line and no notes on standard error",
          [] (Invocation& i, const juce::String&) { i.quiet = true; return juce::String(); } },
        { "--width", "W", "resizes the window first, 1 to 32767 pixels (the editor keeps its own limits\n"
                          "and shape)",
          numberIn (1.0, 32767.0, true, "a width", "pixels", [] (Invocation& i, double v) { i.snapshot.width = (int) v; }) },
        { "--height", "H", "as --width, for the height",
          numberIn (1.0, 32767.0, true, "a height", "pixels", [] (Invocation& i, double v) { i.snapshot.height = (int) v; }) },
        { "--ticks", "N", "editor ticks of 66 ms to let pass before the capture, 0 to 100000 (default 10)",
          numberIn (0.0, 100000.0, true, "a number of ticks", nullptr, [] (Invocation& i, double v) { i.snapshot.ticks = (int) v; }) },
        { "--seconds", "N", "how long the windows stay open, 0.001 to 1000000 s (default 30)",
          numberIn (shortestTime, longestTime, false, "a time", "seconds", [] (Invocation& i, double v) { i.seconds = v; }) },
        { "--silent-blocks", nullptr, "silent blocks at the pace of the audio clock, as a DAW that plays nothing",
          [] (Invocation& i, const juce::String&) { i.silentBlocks = true; return juce::String(); } },
    };
    return options;
}

/** The entry of `table` (options or commands) called `name`, or nullptr. */
template <typename Entry>
const Entry* findNamed (const std::vector<Entry>& table, const juce::String& name)
{
    // An exact, case-sensitive comparison; the first matching entry wins.
    for (auto& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const Option* findOption (const juce::String& name)
{
    return findNamed (allOptions(), name);
}

// One row of the command table. arguments is both the usage text and, split at spaces, the source
// of the names in "missing IN" and "an empty argument where IN belongs". The parser indexes those
// words by position, so numArguments must not exceed their count.
struct Command
{
    const char* name;
    const char* arguments;             // as the usage shows them
    int numArguments;                  // BUNDLE included
    const char* summary;
    const char* description;
    std::vector<const char*> extraOptions;
    // False only for load-state, which removes --load-state from that command's options.
    bool takesLoadState = true;
};

// The options every command takes; optionsOf appends each command's extraOptions after these.
const char* const pluginOptions[] = { "--rate", "--block", "--channels", "--set", "--load-state", "--bypass",
                                      "--tempo", "--playing", "--ppq", "--no-position" };

const std::vector<Command>& allCommands()
{
    static const std::vector<Command> commands {
        { "info", "BUNDLE", 1, "name, vendor, version, category, buses, latency, tail",
          "Loads the plug-in, prepares it and prints what it says of itself.", {} },
        { "params", "BUNDLE", 1, "the parameters: index, ID, VST3 ID, name, default, steps, value",
          "Lists the parameters, one a line. The ID is what --set takes: the plug-in's own string ID\n"
          "where it can be found in its library (JUCE plug-ins), else the VST3 number.", {} },
        { "render", "BUNDLE IN OUT.wav", 3, "streams an audio file through the plug-in into a WAV",
          "Streams IN (WAV, AIFF, FLAC, Ogg Vorbis, MP3; a regular file) through the plug-in block by\n"
          "block and writes OUT.wav as 32-bit float with the plug-in's output channels (WAV only: an\n"
          "output not named .wav is refused). A file at another rate than --rate is resampled to it\n"
          "(JUCE's ResamplingAudioSource); a mono file feeds both inputs of a stereo plug-in; a file\n"
          "with more channels than the plug-in takes is refused. A file whose header claims more audio\n"
          "than it holds is read as far as its data goes, with a note (a compressed one is decoded\n"
          "once first to find out). OUT.wav appears only when the render is complete; it may not be\n"
          "IN; a signal that ends vsthost leaves no file. Renders of more than five seconds show a\n"
          "progress line when standard error is a terminal.",
          { "--save-state", "--quiet" } },
        { "save-state", "BUNDLE FILE", 2, "writes the plug-in's state (after --load-state and --set)",
          "Writes the plug-in's state to FILE, as JUCE's host saves it; load-state and --load-state read it.", {} },
        { "load-state", "BUNDLE FILE", 2, "loads a state, then lists the parameters",
          "Loads the state in FILE and lists the parameters as params does. A file that is no saved\n"
          "state (a regular file of at most 64 MB), or one the plug-in refuses (another plug-in's), is\n"
          "an error; one that leaves the plug-in's values as they were is not.", {}, false },
        { "snapshot", "BUNDLE OUT.png", 2, "opens the editor and writes a PNG of it",
          "Opens the editor on the current X display (a virtual one is enough: xvfb-run -a), lets its\n"
          "timers run for --ticks editor ticks, waits for its paint to settle and writes a PNG of it.\n"
          "The window must fit on the display.", { "--width", "--height", "--ticks" } },
        { "show", "BUNDLE", 1, "opens the editor in a window of its own, to try it by hand",
          "Opens a main window and the editor in a window of its own (a dialog of the main window, as\n"
          "hosts make plug-in windows) on the current X display, for --seconds seconds.",
          { "--width", "--height", "--seconds" } },
        { "hold", "BUNDLE SECONDS", 2, "keeps the plug-in loaded and idle for SECONDS",
          "Keeps the plug-in loaded and prepared with no editor and the transport stopped, for SECONDS\n"
          "(0.001 to 1000000); prints \"holding <pid>\" first and \"released\" at the end.",
          { "--silent-blocks" } },
    };
    return commands;
}

const Command* findCommand (const juce::String& name)
{
    return findNamed (allCommands(), name);
}

// The single list of a command's options, used both for its help and as the set the parser
// accepts. save-state gets all ten of these, load-state nine (no --load-state), and render the ten
// plus --save-state and --quiet.
juce::StringArray optionsOf (const Command& command)
{
    juce::StringArray names;
    for (auto* name : pluginOptions)
        if (command.takesLoadState || juce::String (name) != "--load-state")
            names.add (name);
    for (auto* name : command.extraOptions)
        names.add (name);
    return names;
}

// Every name passed here must have an entry in allOptions(), because the option found is used
// without a check. The name and its value name are padded to column 22, and each further line of
// the help text is indented to the same column.
juce::String optionLines (const juce::StringArray& names)
{
    juce::String text;
    for (auto& name : names)
    {
        const auto* option = findOption (name);
        auto head = "  " + juce::String (option->name) + (option->valueName != nullptr ? " " + juce::String (option->valueName) : juce::String());
        auto lines = juce::StringArray::fromLines (option->help);
        text << head.paddedRight (' ', 22) << lines[0] << "\n";
        for (int i = 1; i < lines.size(); ++i)
            text << juce::String().paddedRight (' ', 22) << lines[i] << "\n";
    }
    return text;
}

juce::String topLevelHelp()
{
    juce::String text;
    text << "usage: vsthost COMMAND BUNDLE [ARGUMENTS] [OPTIONS]\n"
            "A headless VST3 host: loads the plug-in in a .vst3 bundle and works with it from the command line.\n\n"
            "commands:\n";
    for (auto& command : allCommands())
        text << "  " << (juce::String (command.name) + " " + command.arguments).paddedRight (' ', 30) << command.summary << "\n";
    text << "\nvsthost COMMAND --help shows what a command does and the options it takes.\n"
            "Exit status: 0 done, 1 the work failed (a file, the plug-in, the display), 2 a mistake in the\n"
            "command line. Every failure prints one line on standard error saying what went wrong. A\n"
            "signal (Ctrl-C) ends it as it ends any process, without leaving a file half-written.\n";
    return text;
}

juce::String commandHelp (const Command& command)
{
    juce::String text;
    text << "usage: vsthost " << command.name << " " << command.arguments << " [OPTIONS]\n"
         << command.description << "\n\noptions:\n"
         << optionLines (optionsOf (command))
         << juce::String ("  -h, --help").paddedRight (' ', 22) << "this text\n";
    return text;
}

// A fresh result, so nothing the options stored before the mistake is handed back.
ParsedCommandLine mistake (const juce::String& text)
{
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::mistake;
    parsed.text = text;
    return parsed;
}

ParsedCommandLine help (const juce::String& text)
{
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::help;
    parsed.text = text;
    return parsed;
}
} // namespace

// Checks run in a fixed order: help as the first argument, then the command, then help anywhere
// after it, then each argument left to right, then the count of positionals and finally hold's
// SECONDS. The first problem found ends parsing with a mistake.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
{
    const auto isHelp = [] (const juce::String& a) { return a == "-h" || a == "--help"; };

    if (arguments.isEmpty())
        return mistake ("vsthost: no command given (vsthost --help lists them)");
    if (isHelp (arguments[0]))
        return help (topLevelHelp());

    const auto* command = findCommand (arguments[0]);
    if (command == nullptr)
        return mistake ("vsthost: unknown command " + quoted (arguments[0]) + " (vsthost --help lists them)");

    const auto prefix = "vsthost " + juce::String (command->name) + ": ";
    // Any -h or --help after the command shows that command's help before anything else is
    // checked, even where an option's value belongs: "render B --rate x --help" prints the help,
    // not the rate mistake.
    for (int i = 1; i < arguments.size(); ++i)
        if (isHelp (arguments[i]))
            return help (commandHelp (*command));

    ParsedCommandLine parsed;
    auto& invocation = parsed.invocation;
    invocation.command = command->name;
    const auto allowed = optionsOf (*command);
    // Holds the non-repeatable options already applied, for the given-twice check.
    std::set<juce::String> seen;

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // A negative number is an argument ("hold B -1" is then refused for its value).
        if (! argument.startsWith ("-") || argument == "-" || parseNumber (argument))
        {
            // The count is checked before emptiness, so a surplus empty argument is reported as
            // unexpected ''.
            if (invocation.arguments.size() >= command->numArguments)
                return mistake (prefix + "unexpected argument " + quoted (argument) + " (usage: vsthost " + command->name + " "
                                + command->arguments + " [OPTIONS])");
            if (argument.isEmpty())
                return mistake (prefix + "an empty argument where " + juce::StringArray::fromTokens (command->arguments, false)[invocation.arguments.size()]
                                + " belongs");
            invocation.arguments.add (argument);
            continue;
        }

        const auto* option = findOption (argument);
        if (option == nullptr)
            return mistake (prefix + "unknown option " + quoted (argument) + " (vsthost " + command->name + " --help lists its options)");
        if (! allowed.contains (argument))
            return mistake (prefix + juce::String (command->name) + " does not take " + argument);
        if (! option->repeatable && ! seen.insert (argument).second)
            return mistake (prefix + argument + " is given twice");

        juce::String value;
        if (option->valueName != nullptr)
        {
            if (i + 1 >= arguments.size())
                return mistake (prefix + argument + " needs a value (" + option->valueName + ")");
            // The next argument becomes the value whatever it looks like, so "--ppq -4" and "--set
            // -x" reach the setter instead of being read as options.
            value = arguments[++i];
        }

        // A repeatable option (--set) is named with its value, to tell which one is meant.
        if (const auto problem = option->apply (invocation, value); problem.isNotEmpty())
            return mistake (prefix + argument + (option->repeatable ? " " + value : juce::String()) + ": " + problem);
    }

    // Options may come before, between or after positionals; only their count is checked here,
    // naming the first one missing: "render B in.wav" reads "missing OUT.wav".
    if (invocation.arguments.size() < command->numArguments)
    {
        const auto names = juce::StringArray::fromTokens (command->arguments, false);
        return mistake (prefix + "missing " + names[invocation.arguments.size()] + " (usage: vsthost " + command->name + " "
                        + command->arguments + " [OPTIONS])");
    }

    // SECONDS is a positional, so no setter has checked it; it gets the same range and the same
    // words as --seconds. The positionals of the other commands are left unchecked here.
    if (invocation.command == "hold")
    {
        const auto seconds = parseNumber (invocation.arguments[1]);
        if (! seconds || *seconds < shortestTime || *seconds > longestTime)
            return mistake (prefix + "SECONDS: " + quoted (invocation.arguments[1]) + " is not "
                            + rangeText ("a time", shortestTime, longestTime, "seconds"));
        invocation.holdSeconds = *seconds;
    }

    // Outcome defaults to mistake, so run is set only here, after every check has passed.
    parsed.outcome = ParsedCommandLine::Outcome::run;
    return parsed;
}

} // namespace veltrane::host
