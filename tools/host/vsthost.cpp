// vsthost: a headless VST3 host for the command line (vsthost --help lists its commands; the
// command line, its checks and the help texts are in VsthostCommandLine.cpp). Every failure
// prints one line on standard error and ends with status 1 (the work failed; the X display going
// away while a window is shown is one) or 2 (a mistake in the command line); a signal that ends
// it (Ctrl-C) ends it as that signal does, and nothing it writes is left half-written
// (TerminationSignals.h). Its X error handling is a GTK host's: an X error that reaches it ends
// the process with status 3 (StrictXHandlers.h).
#include "AudioFileInput.h"
#include "EditorSnapshot.h"
#include "HostedPlugin.h"
#include "InputFiles.h"
#include "OutputFiles.h"
#include "ParameterStringIds.h"
#include "StrictXHandlers.h"
#include "TerminationSignals.h"
#include "VsthostCommandLine.h"
#include "WindowPixels.h"
#include "platform/Utf8Check.h"

#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
using veltrane::host::HostedPlugin;
using veltrane::host::Invocation;

namespace signals = veltrane::host::TerminationSignals;

constexpr int failed = 1;

/** Writes "vsthost COMMAND: text" on standard error. */
class Reporter
{
public:
    explicit Reporter (const Invocation& i) : prefix ("vsthost " + i.command + ": "), quiet (i.quiet) {}

    int fail (const juce::String& text) const
    {
        std::cerr << prefix << text << std::endl;
        return failed;
    }

    /** Something the user should know that changes nothing of the outcome; --quiet silences it. */
    void note (const juce::String& text) const
    {
        if (! quiet)
            std::cerr << prefix << text << std::endl;
    }

private:
    juce::String prefix;
    bool quiet;
};

/** After a write of `path` has ended (its temporary file renamed into place or removed): a signal
    that came meanwhile ends the process now, as it would have at once. */
void endIfSignalled (const Reporter& report, const juce::String& path, bool written)
{
    if (const auto signal = signals::caught(); signal != 0)
    {
        report.fail ("interrupted (" + signals::nameOf (signal) + "); " + path
                     + (written ? " was written whole before it came" : " was not written"));
        signals::endBy (signal);
    }
}

juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// vsthost marks the states it saves with the plug-in they belong to, so that another plug-in's
// state is refused by name before the plug-in sees it: JUCE's host format carries no such mark,
// and a state from elsewhere goes by what the plug-in makes of it.
constexpr const char* ownerNameAttribute = "vsthostPluginName";
constexpr const char* ownerIdAttribute = "vsthostPluginId";
constexpr juce::int64 largestState = 64 * 1024 * 1024;

juce::MemoryBlock markedState (HostedPlugin& plugin)
{
    auto state = plugin.saveState();
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return state;

    const auto description = plugin.instance().getPluginDescription();
    xml->setAttribute (ownerNameAttribute, description.name);
    xml->setAttribute (ownerIdAttribute, juce::String::toHexString (description.uniqueId));
    juce::MemoryBlock marked;
    juce::AudioProcessor::copyXmlToBinary (*xml, marked);
    return marked;
}

/** The plug-in a state vsthost marked belongs to, when that is not `plugin`; else empty. */
juce::String otherOwner (HostedPlugin& plugin, const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->hasAttribute (ownerIdAttribute))
        return {};
    const auto own = juce::String::toHexString (plugin.instance().getPluginDescription().uniqueId);
    return xml->getStringAttribute (ownerIdAttribute) == own ? juce::String() : xml->getStringAttribute (ownerNameAttribute, "another plug-in");
}

/** The state file a command is to load, read whole before any plug-in loads; nothing after a
    failure was reported. */
std::optional<juce::MemoryBlock> readStateFile (const juce::String& path, const Reporter& report)
{
    juce::String problem;
    const auto file = veltrane::host::InputFile::open (fileFor (path), problem);
    if (file == nullptr)
    {
        report.fail ("cannot read the state " + path + ": " + problem);
        return std::nullopt;
    }
    auto state = file->readWhole ((size_t) largestState);
    if (! state)
        report.fail (file->getSize() > largestState ? path + " is no saved plug-in state: it is larger than 64 MB"
                                                    : "cannot read the state " + path);
    return state;
}

std::unique_ptr<HostedPlugin> loadPlugin (const Invocation& invocation, const Reporter& report)
{
    std::optional<juce::MemoryBlock> state;
    if (invocation.loadState.isNotEmpty())
    {
        state = readStateFile (invocation.loadState, report);
        if (! state)
            return nullptr;
    }

    const auto& bundlePath = invocation.arguments[0];
    juce::String error;
    auto plugin = HostedPlugin::load (fileFor (bundlePath), invocation.rate, invocation.block, error, invocation.channels);
    if (plugin == nullptr)
    {
        report.fail ("cannot load " + bundlePath + ": " + error);
        return nullptr;
    }

    if (state)
    {
        if (const auto owner = otherOwner (*plugin, *state); owner.isNotEmpty())
        {
            report.fail (invocation.loadState + " holds a state of " + owner + ", not of " + plugin->identity().name);
            return nullptr;
        }

        switch (plugin->loadState (*state))
        {
            case HostedPlugin::StateLoad::loaded:
                break;
            case HostedPlugin::StateLoad::notAState:
                report.fail (invocation.loadState + " is no saved plug-in state (save-state writes one)");
                return nullptr;
            case HostedPlugin::StateLoad::notTaken:
                report.fail ("the plug-in did not take the state in " + invocation.loadState + " (another plug-in's, or damaged)");
                return nullptr;
        }
    }

    for (auto& [id, value] : invocation.sets)
    {
        if (! plugin->setParameter (id, value))
        {
            report.fail ("--set: no parameter " + id + " in " + plugin->identity().name + " (vsthost params lists them)");
            return nullptr;
        }
    }

    // Only an explicit --bypass touches the host bypass: otherwise a --set of the bypass
    // parameter (or a loaded state) stands.
    if (invocation.bypass)
        plugin->setBypassed (true);
    plugin->setTransport (invocation.transport);
    return plugin;
}

/** Checks a file the command is going to write before any work starts. */
bool checkOutput (const juce::String& path, const std::vector<juce::String>& inputs, const Reporter& report)
{
    std::vector<juce::File> inputFiles;
    for (auto& input : inputs)
        if (input.isNotEmpty())
            inputFiles.push_back (fileFor (input));

    if (const auto problem = veltrane::host::outputProblem (fileFor (path), inputFiles); problem.isNotEmpty())
    {
        report.fail ("cannot write " + path + ": " + problem);
        return false;
    }
    return true;
}

/** The plug-in, loaded once `path` has been found fit to write (before any work starts). */
std::unique_ptr<HostedPlugin> loadToWrite (const Invocation& invocation, const juce::String& path, const Reporter& report)
{
    if (! checkOutput (path, { invocation.loadState }, report))
        return nullptr;
    return loadPlugin (invocation, report);
}

bool saveStateTo (HostedPlugin& plugin, const juce::String& path, const Reporter& report)
{
    const auto state = markedState (plugin);
    const auto problem = veltrane::host::writeWholeFile (fileFor (path), state.getData(), state.getSize());
    endIfSignalled (report, path, problem.isEmpty());
    if (problem.isNotEmpty())
    {
        report.fail ("cannot write " + path + ": " + problem);
        return false;
    }
    return true;
}

// One line on standard error, redrawn in place, for renders of more than a few seconds of audio;
// at most a few updates a second so that printing never slows the render.
class RenderProgress
{
public:
    RenderProgress (double sampleRate, bool toTerminal) : rate (sampleRate), enabled (toTerminal) {}

    void update (juce::int64 done, juce::int64 total)
    {
        if (! enabled || rate <= 0.0 || (double) total / rate < minSecondsShown)
            return;

        const auto now = juce::Time::getMillisecondCounter();
        if (shown && now - lastShownMs < 200 && done < total)
            return;

        lastShownMs = now;
        shown = true;
        std::cerr << "\rrendering " << (int) (100 * done / total) << " % ("
                  << juce::String ((double) done / rate, 1) << " of " << juce::String ((double) total / rate, 1)
                  << " s)   " << std::flush;
    }

    void finish()
    {
        if (shown)
            std::cerr << "\n";
        shown = false;
    }

private:
    static constexpr double minSecondsShown = 5.0;
    double rate;
    bool enabled;
    bool shown = false;
    juce::uint32 lastShownMs = 0;
};

void printParameters (HostedPlugin& plugin)
{
    const auto parameters = plugin.parameters();
    std::set<juce::uint32> numbers;
    for (auto& p : parameters)
        numbers.insert ((juce::uint32) p.id.getLargeIntValue());
    const auto stringIds = veltrane::host::findParameterStringIds (plugin.getBundle(), numbers);

    std::cout << "index\tid\tvst3 id\tname\tdefault\tsteps\tvalue\n";
    for (auto& p : parameters)
    {
        const auto found = stringIds.find ((juce::uint32) p.id.getLargeIntValue());
        std::cout << p.index << "\t" << (found != stringIds.end() ? found->second : p.id) << "\t" << p.id << "\t" << p.name
                  << "\t" << p.defaultText << "\t" << p.numSteps << "\t" << plugin.getParameterText (p.id)
                  << (p.isBypass ? "\tbypass" : "") << "\n";
    }
}

int info (const Invocation& invocation, const Reporter& report)
{
    auto plugin = loadPlugin (invocation, report);
    if (plugin == nullptr)
        return failed;

    if (invocation.command == "params")
    {
        printParameters (*plugin);
        return 0;
    }

    const auto id = plugin->identity();
    std::cout << "name: " << id.name << "\nvendor: " << id.vendor << "\nversion: " << id.version
              << "\ncategory: " << id.category << "\ninputs: " << id.numInputChannels
              << "\noutputs: " << id.numOutputChannels << "\nlatency: " << id.latencySamples
              << "\ntail: " << id.tailSeconds << "\nparameters: " << plugin->parameters().size() << "\n";
    return 0;
}

int render (Invocation invocation, const Reporter& report)
{
    const auto& inPath = invocation.arguments[1];
    const auto& outPath = invocation.arguments[2];

    juce::String error;
    auto input = veltrane::host::AudioFileInput::open (fileFor (inPath), error);
    if (input == nullptr)
        return report.fail ("cannot read " + inPath + ": " + error);

    if (input->getNumChannels() > invocation.channels)
        return report.fail (inPath + " has " + juce::String (input->getNumChannels()) + " channels and the plug-in takes "
                            + juce::String (invocation.channels) + " (--channels 1|2): mix it down first");

    if (! checkOutput (outPath, { inPath, invocation.loadState }, report))
        return failed;
    // Only WAV is written: data of one format under another's name would mislead every reader.
    if (! fileFor (outPath).hasFileExtension (".wav"))
        return report.fail ("cannot write " + outPath + ": vsthost writes WAV only (name the output .wav)");
    if (invocation.saveState.isNotEmpty())
    {
        if (! checkOutput (invocation.saveState, { inPath, outPath, invocation.loadState }, report))
            return failed;
        if (fileFor (invocation.saveState) == fileFor (outPath))
            return report.fail ("cannot write " + invocation.saveState + ": it is the output as well");
    }

    if (! invocation.rateGiven)
    {
        invocation.rate = input->getFileRate();
        if (invocation.rate < veltrane::host::lowestRate || invocation.rate > veltrane::host::highestRate)
            return report.fail (inPath + " is " + juce::String (invocation.rate) + " Hz, outside 8000 to 768000 Hz: give --rate to resample it");
    }
    auto plugin = loadPlugin (invocation, report);
    if (plugin == nullptr)
        return failed;

    const auto total = input->prepare (invocation.rate, invocation.block);
    if (input->claimsMoreThanItHolds())
        report.note (inPath + ": its header claims " + veltrane::host::describeDuration (input->getClaimedLength(), input->getFileRate())
                     + " of audio but the file holds " + veltrane::host::describeDuration (input->getLength(), input->getFileRate())
                     + ": rendering what it holds");
    if (input->isResampled())
        report.note (inPath + " is " + juce::String (input->getFileRate()) + " Hz: resampled to " + juce::String (invocation.rate)
                     + " Hz (JUCE's ResamplingAudioSource)");
    if (input->getNumChannels() < plugin->getNumInputChannels())
        report.note (inPath + " is mono: it feeds both inputs of the plug-in");

    RenderProgress progress (invocation.rate, ! invocation.quiet && isatty (STDERR_FILENO) == 1);
    const auto fileChannels = input->getNumChannels();
    const auto read = [&] (juce::AudioBuffer<float>& block)
    {
        input->read (block, block.getNumSamples());
        for (int ch = fileChannels; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, block, 0, 0, block.getNumSamples());
    };

    const auto problem = veltrane::host::writeFloatWav (fileFor (outPath), invocation.rate, plugin->getNumOutputChannels(),
        [&] (juce::AudioFormatWriter& writer)
        {
            return plugin->renderStream (total, read,
                                         [&] (const juce::AudioBuffer<float>& block)
                                         { return writer.writeFromAudioSampleBuffer (block, 0, block.getNumSamples()); },
                                         [&] (juce::int64 done, juce::int64 all)
                                         {
                                             progress.update (done, all);
                                             return signals::caught() == 0;
                                         });
        });
    progress.finish();
    endIfSignalled (report, outPath, problem.isEmpty());
    if (problem.isNotEmpty())
        return report.fail ("cannot write " + outPath + ": " + problem);
    if (invocation.saveState.isNotEmpty() && ! saveStateTo (*plugin, invocation.saveState, report))
        return failed;
    return 0;
}

int states (const Invocation& invocation, const Reporter& report)
{
    if (invocation.command == "load-state")
    {
        auto withState = invocation;
        withState.loadState = invocation.arguments[1];
        auto plugin = loadPlugin (withState, report);
        if (plugin == nullptr)
            return failed;
        printParameters (*plugin);
        return 0;
    }

    const auto& path = invocation.arguments[1];
    auto plugin = loadToWrite (invocation, path, report);
    if (plugin == nullptr)
        return failed;
    return saveStateTo (*plugin, path, report) ? 0 : failed;
}

int hold (const Invocation& invocation, const Reporter& report)
{
    auto plugin = loadPlugin (invocation, report);
    if (plugin == nullptr)
        return failed;

    // What a DAW does with a loaded plug-in while its transport is stopped: nothing, or (with
    // --silent-blocks) silent blocks at the pace of the audio clock. The message loop runs.
    std::cout << "holding " << getpid() << std::endl;
    juce::AudioBuffer<float> block (invocation.channels, invocation.block);
    const auto blockMs = 1000.0 * invocation.block / invocation.rate;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (juce::int64 n = 0;; ++n)
    {
        const auto due = start + (double) n * blockMs;
        if (due - start >= invocation.holdSeconds * 1000.0)
            break;
        const auto wait = due - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0.0)
            HostedPlugin::pumpMessages ((int) std::ceil (wait));
        if (invocation.silentBlocks)
        {
            block.clear();
            plugin->processBlock (block);
        }
    }
    std::cout << "released" << std::endl;
    return 0;
}

constexpr const char* displayGone = "the X display went away";

int snapshot (const Invocation& invocation, const Reporter& report)
{
    const auto& path = invocation.arguments[1];
    auto plugin = loadToWrite (invocation, path, report);
    if (plugin == nullptr)
        return failed;

    juce::String error;
    const auto image = veltrane::host::snapshotEditor (plugin->instance(), invocation.snapshot, error);
    if (veltrane::host::displayWentAway())
        return report.fail (displayGone);
    if (! image.isValid())
        return report.fail ("cannot snapshot the editor: " + error);

    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return report.fail ("cannot encode the editor's image as PNG");
    const auto problem = veltrane::host::writeWholeFile (fileFor (path), png.getData(), png.getDataSize());
    endIfSignalled (report, path, problem.isEmpty());
    if (problem.isNotEmpty())
        return report.fail ("cannot write " + path + ": " + problem);

    std::cout << image.getWidth() << "x" << image.getHeight() << "\n";
    return 0;
}

int show (const Invocation& invocation, const Reporter& report)
{
    auto plugin = loadPlugin (invocation, report);
    if (plugin == nullptr)
        return failed;
    if (veltrane::host::displayArea().isEmpty())
        return report.fail ("no X display (set DISPLAY, or run under xvfb-run -a)");

    juce::DocumentWindow mainWindow ("vsthost", juce::Colour (0xff3c3f41), juce::DocumentWindow::allButtons, true);
    mainWindow.setUsingNativeTitleBar (true);
    mainWindow.setBounds (0, 0, 1100, 800);
    mainWindow.setVisible (true);
    veltrane::host::EditorWindow::runLoop (300);
    if (veltrane::host::displayWentAway())
        return report.fail (displayGone);

    juce::String error;
    auto snapshotOptions = invocation.snapshot;
    snapshotOptions.topLeft = { 150, 120 };
    veltrane::host::EditorWindow window (plugin->instance(), snapshotOptions, error, false);
    if (veltrane::host::displayWentAway())
        return report.fail (displayGone);
    if (! window.isOpen())
        return report.fail ("cannot open the editor: " + error);

    window.getEditor()->setName (plugin->instance().getName());
    const auto mainId = (unsigned long) (juce::pointer_sized_uint) mainWindow.getPeer()->getNativeHandle();
    veltrane::host::EditorWindow::setTransientFor (window.getWindowId(), mainId);
    std::cout << "main window 0x" << juce::String::toHexString ((juce::int64) mainId) << ", editor window 0x"
              << juce::String::toHexString ((juce::int64) window.getWindowId()) << std::endl;
    veltrane::host::EditorWindow::runLoop ((int) std::ceil (invocation.seconds * 1000.0));
    // The windows close and the plug-in is unloaded on this thread, as after a normal end.
    return veltrane::host::displayWentAway() ? report.fail (displayGone) : 0;
}

int run (const Invocation& invocation)
{
    const Reporter report (invocation);
    const auto& command = invocation.command;
    if (command == "info" || command == "params")
        return info (invocation, report);
    if (command == "render")
        return render (invocation, report);
    if (command == "save-state" || command == "load-state")
        return states (invocation, report);
    if (command == "hold")
        return hold (invocation, report);
    if (command == "snapshot")
        return snapshot (invocation, report);
    return show (invocation, report);
}
} // namespace

int main (int argc, char** argv)
{
    signals::install();

    // The framework's text trusts its bytes: an argument that is not UTF-8 is refused, not read.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        if (! veltrane::platform::isValidUtf8 (argv[i]))
        {
            std::cerr << "vsthost: argument " << i << " is not valid UTF-8" << std::endl;
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    // The command line is checked before JUCE or any plug-in starts: a mistake costs nothing.
    const auto parsed = veltrane::host::parseCommandLine (args);
    if (parsed.outcome == veltrane::host::ParsedCommandLine::Outcome::help)
    {
        std::cout << parsed.text;
        return 0;
    }
    if (parsed.outcome == veltrane::host::ParsedCommandLine::Outcome::mistake)
    {
        std::cerr << parsed.text << std::endl;
        return 2;
    }

    veltrane::host::installStrictXHandlers();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (parsed.invocation);
    }
    return result;
}
