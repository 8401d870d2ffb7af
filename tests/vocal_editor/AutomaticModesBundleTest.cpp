// The built Melisorn bundle through our VST3 host: after an automatic mode ends, by the host's
// parameter, by a loaded state or by a line of the command file, the value the host shows is the
// one the plug-in is heard to use.
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"
#include "tools/host/EditorSnapshot.h"

#include <cmath>
#include <filesystem>
#include <functional>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
/** The normalised value of a plain value on a linear range. */
float onRange (float plain, float low, float high)
{
    return (plain - low) / (high - low);
}

float gateThreshold (float db) { return onRange (db, -60.0f, 0.0f); }

/** The chain with every block off except those named on. */
void onlyBlocks (HostedPlugin& plugin, std::initializer_list<const char*> on)
{
    for (const auto* id : { "preCompEnabled", "gateEnabled", "eqEnabled", "deEsserEnabled", "compEnabled", "delayEnabled",
                            "reverbEnabled", "modulatorEnabled", "airEnabled" })
        plugin.setParameter (id, std::find_if (on.begin(), on.end(), [id] (const char* o) { return juce::String (o) == id; }) != on.end() ? 1.0f : 0.0f);
}

juce::AudioBuffer<float> tone (float peakDb, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const auto amplitude = std::pow (10.0f, peakDb / 20.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

/** The plug-in's gain in dB for a 1 kHz tone, over the second half of a second of it. */
float gainFor (HostedPlugin& plugin, float peakDb)
{
    const auto input = tone (peakDb, 48000, plugin.getSampleRate());
    const auto output = plugin.render (input);
    const auto half = input.getNumSamples() / 2;
    return juce::Decibels::gainToDecibels (output.getRMSLevel (0, half, half) / input.getRMSLevel (0, half, half), -200.0f);
}

/** Where the left channel's echo of a click lies, in samples after it. */
int echoLag (HostedPlugin& plugin)
{
    const int length = 48000;
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    input.setSample (0, 0, 0.5f);
    input.setSample (1, 0, 0.5f);
    const auto output = plugin.render (input);

    int lag = 0;
    float largest = 0.0f;
    for (int i = 100; i < length; ++i)
        if (std::abs (output.getSample (0, i)) > largest)
        {
            largest = std::abs (output.getSample (0, i));
            lag = i;
        }
    return lag;
}

void writeCommandFile (const juce::String& text)
{
    const auto folder = veltrane::platform::appDataFolder() / "Kelvaro";
    std::filesystem::create_directories (folder);
    const auto file = juce::File (juce::String ((folder / "QuorvaneIPC_v8.dat").string()));
    ASSERT_TRUE (file.replaceWithText (text));
}
} // namespace

TEST (MelisornBundleAutomaticModes, AfterTheGatesAutoEndsTheHostShowsTheThresholdItUses)
{
    // A tone peaking at -40 dB: the automatic threshold (-33.9 dB) turns it down by some 5.7 dB,
    // a threshold of -45 dB leaves it alone.
    const std::pair<const char*, std::function<void (HostedPlugin&)>> endings[] = {
        { "host parameter", [] (HostedPlugin& p) { ASSERT_TRUE (p.setParameter ("gateAutoThreshold", 0.0f)); } },
        { "state load", [] (HostedPlugin& p)
          {
              auto other = loadBundle ("Melisorn");
              onlyBlocks (*other, { "gateEnabled" });
              other->setParameter ("gateAutoThreshold", 0.0f);
              other->setParameter ("gateThreshold", gateThreshold (-45.0f));
              p.loadState (other->saveState());
          } },
    };

    for (const auto& [way, end] : endings)
    {
        SCOPED_TRACE (way);
        auto plugin = loadBundle ("Melisorn");
        onlyBlocks (*plugin, { "gateEnabled" });
        ASSERT_EQ (plugin->getParameterText ("gateAutoThreshold"), plugin->getParameterText ("gateAutoThreshold", 1.0f));
        ASSERT_TRUE (plugin->setParameter ("gateThreshold", gateThreshold (-45.0f)));
        EXPECT_LT (gainFor (*plugin, -40.0f), -4.5f) << "while AUTO runs the host's threshold is not used";

        end (*plugin);
        EXPECT_EQ (plugin->getParameterText ("gateAutoThreshold"), plugin->getParameterText ("gateAutoThreshold", 0.0f));
        EXPECT_EQ (plugin->getParameterText ("gateThreshold"), "-45.0 dB");
        EXPECT_NEAR (gainFor (*plugin, -40.0f), 0.0f, 0.3f);
    }
}

TEST (MelisornBundleAutomaticModes, AfterAutomaticMakeUpEndsTheCompressorGivesTheMakeUpTheHostShows)
{
    // A tone below the threshold (-15 dB, ratio 2): the automatic make-up adds 2.25 dB to the 3 dB
    // the host shows.
    auto plugin = loadBundle ("Melisorn");
    onlyBlocks (*plugin, { "compEnabled" });
    ASSERT_TRUE (plugin->setParameter ("compMakeupGain", onRange (3.0f, -12.0f, 24.0f)));
    EXPECT_NEAR (gainFor (*plugin, -30.0f), 5.25f, 0.2f);

    ASSERT_TRUE (plugin->setParameter ("compAutoMakeup", 0.0f));
    EXPECT_EQ (plugin->getParameterText ("compMakeupGain"), "3.0 dB");
    EXPECT_NEAR (gainFor (*plugin, -30.0f), 3.0f, 0.2f);
}

TEST (MelisornBundleAutomaticModes, AfterTheDelaysAutoEndsTheHostShowsTheNoteItPlays)
{
    // At 100 BPM the automatic note is "1/8D" (0.45 s); the host's "Delay Time" says "1/4" (0.6 s).
    // Ended by a line of the command file the delay keeps the automatic note and the host is told
    // it; ended by the host, the host's note plays.
    struct Case
    {
        const char* way;
        bool commandFile;
        int lag;
        const char* noteText;
    };
    const Case cases[] = { { "command file", true, 21600, "1/8D" }, { "host parameter", false, 28800, "1/4" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.way);
        auto plugin = loadBundle ("Melisorn");
        auto transport = plugin->getTransport();
        transport.bpm = 100.0;
        transport.playing = true;
        plugin->setTransport (transport);
        onlyBlocks (*plugin, { "delayEnabled" });
        ASSERT_TRUE (plugin->setParameter ("delayTime", 0.5f));   // "1/4"
        ASSERT_TRUE (plugin->setParameter ("delayFeedback", 0.0f));
        ASSERT_TRUE (plugin->setParameter ("delayMix", 1.0f));
        ASSERT_TRUE (plugin->setParameter ("delayAutoMode", 1.0f));
        juce::AudioBuffer<float> silence (2, 512);
        for (int block = 0; block < 4; ++block)
        {
            silence.clear();
            plugin->processBlock (silence);
        }

        if (c.commandFile)
        {
            writeCommandFile ("DELAY_AUTO_OFF\n");
            juce::String error;
            EditorWindow window (plugin->instance(), { 0, 0, 1, {} }, error);
            ASSERT_TRUE (window.isOpen()) << error;
            for (int attempt = 0; attempt < 100 && plugin->getParameter ("delayAutoMode") > 0.5f; ++attempt)
                EditorWindow::runLoop (100);
        }
        else
        {
            ASSERT_TRUE (plugin->setParameter ("delayAutoMode", 0.0f));
        }

        EXPECT_EQ (plugin->getParameter ("delayAutoMode"), 0.0f);
        EXPECT_EQ (plugin->getParameterText ("delayTime"), c.noteText);
        EXPECT_NEAR (echoLag (*plugin), c.lag, 2);
    }
}
