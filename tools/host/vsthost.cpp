// vsthost: a headless VST3 host for the command line.
//   vsthost info     BUNDLE
//   vsthost params   BUNDLE
//   vsthost render   BUNDLE IN.wav OUT.wav [options]
//   vsthost save-state BUNDLE FILE [options]
//   vsthost load-state BUNDLE FILE            (loads, then lists the parameters)
//   vsthost snapshot BUNDLE OUT.png [--width W] [--height H] [--ticks N] [options]
//                                             (opens the editor, lets N editor ticks pass, writes a PNG)
//   vsthost show     BUNDLE [--seconds N] [options]
//                                             (a main window and the editor in a managed window of its
//                                              own, dialog of the main window as hosts make it, for
//                                              N seconds: for trying the editor by hand)
//   vsthost hold     BUNDLE SECONDS [--silent-blocks] [options]
//                                             (keeps it loaded and prepared, with no editor; with
//                                             --silent-blocks it gets silent blocks at the real-time pace)
// options: --rate HZ  --block N  --channels 1|2  --set ID=VALUE (normalised 0..1, repeatable)
//          --tempo BPM  --playing  --ppq POSITION  --no-position  --bypass
//          --load-state FILE  --save-state FILE  --quiet
// render streams the file block by block (memory does not grow with its length) and shows its
// progress on standard error when that is a terminal, unless --quiet.
#include "EditorSnapshot.h"
#include "HostedPlugin.h"
#include "platform/Utf8Check.h"

#include <iostream>
#include <unistd.h>

namespace
{
struct Options
{
    double rate = 48000.0;
    int block = 512;
    int channels = 2;
    juce::StringPairArray sets;
    juce::StringArray setOrder;
    veltrane::host::Transport transport;
    bool bypass = false;
    bool quiet = false;
    bool silentBlocks = false;
    juce::String loadState, saveState;
    veltrane::host::SnapshotOptions snapshot;
    int seconds = 30;
};

int usage()
{
    std::cerr << "usage: vsthost info|params BUNDLE\n"
                 "       vsthost render BUNDLE IN.wav OUT.wav [options]\n"
                 "       vsthost save-state BUNDLE FILE [options]\n"
                 "       vsthost load-state BUNDLE FILE\n"
                 "       vsthost snapshot BUNDLE OUT.png [--width W] [--height H] [--ticks N]\n"
                 "       vsthost show BUNDLE [--seconds N]\n"
                 "       vsthost hold BUNDLE SECONDS [--silent-blocks]\n"
                 "options: --rate HZ --block N --channels 1|2 --set ID=VALUE --tempo BPM --playing\n"
                 "         --ppq POS --no-position --bypass --load-state FILE --save-state FILE --quiet\n";
    return 2;
}

bool parseOptions (const juce::StringArray& args, int first, Options& options)
{
    for (int i = first; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };

        if (arg == "--rate")            options.rate = next().getDoubleValue();
        else if (arg == "--block")      options.block = next().getIntValue();
        else if (arg == "--channels")   options.channels = next().getIntValue();
        else if (arg == "--tempo")      options.transport.bpm = next().getDoubleValue();
        else if (arg == "--playing")    options.transport.playing = true;
        else if (arg == "--ppq")        options.transport.ppqPosition = next().getDoubleValue();
        else if (arg == "--no-position") options.transport.hasPosition = false;
        else if (arg == "--bypass")     options.bypass = true;
        else if (arg == "--quiet")      options.quiet = true;
        else if (arg == "--silent-blocks") options.silentBlocks = true;
        else if (arg == "--load-state") options.loadState = next();
        else if (arg == "--save-state") options.saveState = next();
        else if (arg == "--width")      options.snapshot.width = next().getIntValue();
        else if (arg == "--height")     options.snapshot.height = next().getIntValue();
        else if (arg == "--ticks")      options.snapshot.ticks = next().getIntValue();
        else if (arg == "--seconds")    options.seconds = next().getIntValue();
        else if (arg == "--set")
        {
            const auto pair = next();
            if (! pair.containsChar ('='))
                return false;
            const auto id = pair.upToFirstOccurrenceOf ("=", false, false);
            options.sets.set (id, pair.fromFirstOccurrenceOf ("=", false, false));
            options.setOrder.add (id);
        }
        else
        {
            std::cerr << "unknown option " << arg << "\n";
            return false;
        }
    }

    return std::isfinite (options.rate) && options.rate > 0 && options.block > 0
        && (options.channels == 1 || options.channels == 2);
}

std::unique_ptr<veltrane::host::HostedPlugin> loadPlugin (const juce::String& path, const Options& options)
{
    juce::String error;
    auto plugin = veltrane::host::HostedPlugin::load (juce::File::getCurrentWorkingDirectory().getChildFile (path),
                                                      options.rate, options.block, error, options.channels);
    if (plugin == nullptr)
    {
        std::cerr << "cannot load " << path << ": " << error << "\n";
        return nullptr;
    }

    if (options.loadState.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (options.loadState).loadFileAsData (state))
        {
            std::cerr << "cannot read state " << options.loadState << "\n";
            return nullptr;
        }
        plugin->loadState (state);
    }

    for (auto& id : options.setOrder)
    {
        const auto value = options.sets[id].getFloatValue();
        if (! plugin->setParameter (id, value))
        {
            std::cerr << "no parameter " << id << "\n";
            return nullptr;
        }
    }

    // Only an explicit --bypass touches the host bypass: otherwise a --set of the bypass
    // parameter (or a loaded state) stands.
    if (options.bypass)
        plugin->setBypassed (true);
    plugin->setTransport (options.transport);
    return plugin;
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

bool saveStateTo (veltrane::host::HostedPlugin& plugin, const juce::String& path)
{
    const auto state = plugin.saveState();
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).replaceWithData (state.getData(), state.getSize());
}

void printParameters (veltrane::host::HostedPlugin& plugin)
{
    std::cout << "index\tid\tname\tdefault\tsteps\tvalue\n";
    for (auto& p : plugin.parameters())
        std::cout << p.index << "\t" << p.id << "\t" << p.name << "\t" << p.defaultText << "\t" << p.numSteps
                  << "\t" << plugin.getParameterText (p.id) << (p.isBypass ? "\tbypass" : "") << "\n";
}

int run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return usage();

    const auto command = args[0];
    Options options;

    if (command == "info" || command == "params")
    {
        if (! parseOptions (args, 2, options))
            return usage();
        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        if (command == "params")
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

    if (command == "render")
    {
        if (args.size() < 4 || ! parseOptions (args, 4, options))
            return usage();

        const auto input = veltrane::host::openAudioFile (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
        if (input == nullptr || input->lengthInSamples <= 0)
        {
            std::cerr << "cannot read " << args[2] << "\n";
            return 1;
        }
        if (! args.contains ("--rate"))
            options.rate = input->sampleRate;

        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        RenderProgress progress (input->sampleRate, ! options.quiet && isatty (STDERR_FILENO) == 1);
        if (! plugin->renderStream (*input, juce::File::getCurrentWorkingDirectory().getChildFile (args[3]),
                                    [&] (juce::int64 done, juce::int64 total) { progress.update (done, total); }))
        {
            progress.finish();
            std::cerr << "cannot write " << args[3] << "\n";
            return 1;
        }
        progress.finish();
        if (options.saveState.isNotEmpty() && ! saveStateTo (*plugin, options.saveState))
            return 1;
        return 0;
    }

    if (command == "save-state" || command == "load-state")
    {
        if (args.size() < 3 || ! parseOptions (args, 3, options))
            return usage();
        if (command == "load-state")
            options.loadState = args[2];

        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        if (command == "save-state")
            return saveStateTo (*plugin, args[2]) ? 0 : 1;

        printParameters (*plugin);
        return 0;
    }

    if (command == "hold")
    {
        if (args.size() < 3 || ! parseOptions (args, 3, options))
            return usage();
        const auto seconds = args[2].getDoubleValue();
        if (! (seconds > 0.0) || ! std::isfinite (seconds))
            return usage();

        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        // What a DAW does with a loaded plug-in while its transport is stopped: nothing, or (with
        // --silent-blocks) silent blocks at the pace of the audio clock. The message loop runs.
        std::cout << "holding " << getpid() << std::endl;
        juce::AudioBuffer<float> block (options.channels, options.block);
        const auto blockMs = 1000.0 * options.block / options.rate;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0;; ++n)
        {
            const auto due = start + (double) n * blockMs;
            if (due - start >= seconds * 1000.0)
                break;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                veltrane::host::HostedPlugin::pumpMessages ((int) std::ceil (wait));
            if (options.silentBlocks)
            {
                block.clear();
                plugin->processBlock (block);
            }
        }
        std::cout << "released" << std::endl;
        return 0;
    }

    if (command == "snapshot")
    {
        if (args.size() < 3 || ! parseOptions (args, 3, options))
            return usage();

        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        juce::String error;
        const auto image = veltrane::host::snapshotEditor (plugin->instance(), options.snapshot, error);
        if (! image.isValid())
        {
            std::cerr << "cannot snapshot the editor: " << error << "\n";
            return 1;
        }

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "cannot write " << args[2] << "\n";
            return 1;
        }
        std::cout << image.getWidth() << "x" << image.getHeight() << "\n";
        return 0;
    }

    if (command == "show")
    {
        if (args.size() < 2 || ! parseOptions (args, 2, options))
            return usage();

        auto plugin = loadPlugin (args[1], options);
        if (plugin == nullptr)
            return 1;

        juce::DocumentWindow mainWindow ("vsthost", juce::Colour (0xff3c3f41), juce::DocumentWindow::allButtons, true);
        mainWindow.setUsingNativeTitleBar (true);
        mainWindow.setBounds (0, 0, 1100, 800);
        mainWindow.setVisible (true);
        veltrane::host::EditorWindow::runLoop (300);

        juce::String error;
        auto snapshotOptions = options.snapshot;
        snapshotOptions.topLeft = { 150, 120 };
        veltrane::host::EditorWindow window (plugin->instance(), snapshotOptions, error, false);
        if (! window.isOpen())
        {
            std::cerr << "cannot open the editor: " << error << "\n";
            return 1;
        }
        window.getEditor()->setName (plugin->instance().getName());
        const auto mainId = (unsigned long) (juce::pointer_sized_uint) mainWindow.getPeer()->getNativeHandle();
        veltrane::host::EditorWindow::setTransientFor (window.getWindowId(), mainId);
        std::cout << "main window 0x" << juce::String::toHexString ((juce::int64) mainId) << ", editor window 0x"
                  << juce::String::toHexString ((juce::int64) window.getWindowId()) << std::endl;
        veltrane::host::EditorWindow::runLoop (juce::jmax (1, options.seconds) * 1000);
        return 0;
    }

    return usage();
}
} // namespace

int main (int argc, char** argv)
{
    // The framework's text trusts its bytes: an argument that is not UTF-8 is refused, not read.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        if (! veltrane::platform::isValidUtf8 (argv[i]))
        {
            std::cerr << "vsthost: argument " << i << " is not valid UTF-8\n";
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (args);
    }
    return result;
}
