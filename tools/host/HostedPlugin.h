// A small headless VST3 host on JUCE's VST3 hosting: loads a bundle by path, reports its
// identity and parameters, renders audio through it with a scripted play head, and saves and
// restores its state. The command-line tool `vsthost` and the host-level tests use it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace veltrane::host
{
/** The path of one of the suite's bundles as built in this tree ("Melisorn", "Tessarel",
    "Quorvane"); VELTRANE_BUNDLE_DIR, when set, points at a folder of installed bundles instead. */
juce::File bundlePath (const juce::String& pluginName);

/** The VST3 parameter ID that JUCE's wrapper gives a parameter with this string ID. */
juce::uint32 vst3ParameterIdFor (const juce::String& parameterId);

struct Identity
{
    juce::String name, vendor, version, category;
    int numInputChannels = 0, numOutputChannels = 0;
    int latencySamples = 0;
    double tailSeconds = 0.0;
    bool acceptsMidi = false, producesMidi = false;
};

struct ParameterInfo
{
    int index = 0;
    juce::String id;            // the VST3 parameter ID as a decimal string
    juce::String name;
    float defaultValue = 0.0f;  // normalised
    juce::String defaultText;
    int numSteps = 0;
    bool isBypass = false;
};

/** What the play head tells the plug-in; the position advances with every processed block. */
struct Transport
{
    bool hasPosition = true;
    bool hasTempo = true;
    double bpm = 120.0;
    bool playing = false;
    double ppqPosition = 0.0;
    int timeSigNumerator = 4, timeSigDenominator = 4;
};

class HostedPlugin
{
public:
    /** Loads the bundle and prepares it for stereo in and out. Nothing on failure (see error). */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error, int numChannels = 2);
    ~HostedPlugin();

    Identity identity() const;
    std::vector<ParameterInfo> parameters() const;

    /** The names of the programs the plug-in lists through its VST3 unit information, in order. */
    juce::StringArray programNames() const;

    /** A parameter by its string ID (through the wrapper's hash), VST3 ID or name. */
    juce::AudioProcessorParameter* findParameter (const juce::String& idOrName) const;
    bool setParameter (const juce::String& idOrName, float normalisedValue);
    float getParameter (const juce::String& idOrName) const;
    juce::String getParameterText (const juce::String& idOrName) const;
    juce::String getParameterText (const juce::String& idOrName, float normalisedValue) const;

    void setBypassed (bool shouldBeBypassed);

    void setTransport (const Transport& transport);
    Transport getTransport() const;

    /** Releases and prepares again (sample rate, block size, channel count). */
    bool prepare (double sampleRate, int blockSize, int numChannels = 2);
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Runs one block in place (at most the prepared block size) and advances the play head. */
    void processBlock (juce::AudioBuffer<float>& block);

    /** Runs a whole buffer through the plug-in in blocks of the prepared size. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input);

    /** Called after every block while streaming: samples done so far and the total; returning
        false stops the stream. */
    using Progress = std::function<bool (juce::int64 done, juce::int64 total)>;
    /** Fills a block's input channels (as many as the plug-in has) with its next samples. */
    using BlockReader = std::function<void (juce::AudioBuffer<float>& block)>;
    /** Takes a processed block (the plug-in's output channels); false when it cannot. */
    using BlockWriter = std::function<bool (const juce::AudioBuffer<float>& block)>;

    /** Streams `numSamples` samples through the plug-in a block at a time, so memory does not
        grow with the length. False as soon as `write` fails or `progress` asks to stop. */
    bool renderStream (juce::int64 numSamples, const BlockReader& read, const BlockWriter& write, const Progress& progress = {});

    int getNumInputChannels() const { return plugin->getTotalNumInputChannels(); }
    int getNumOutputChannels() const { return plugin->getTotalNumOutputChannels(); }

    juce::MemoryBlock saveState();

    enum class StateLoad
    {
        loaded,
        notAState,   // not a state as JUCE's host saves one (saveState)
        notTaken     // a saved state the plug-in refused (kept what it had, whatever that was): another plug-in's, or damaged
    };
    StateLoad loadState (const juce::MemoryBlock& state);

    /** The bundle the plug-in was loaded from. */
    const juce::File& getBundle() const noexcept { return bundle; }

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }

    /** Runs the message loop for a while (on the message thread): the VST3 hosting delivers
        latency and parameter-list changes as messages. */
    static void pumpMessages (int milliseconds);

private:
    HostedPlugin() = default;
    class PlayHead;

    juce::File bundle;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<PlayHead> playHead;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    juce::MidiBuffer midi;
};

/** Opens a WAV (or any format JUCE reads) for reading block by block; nothing on failure. */
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file);
/** Reads a WAV (or any format JUCE reads) into a buffer; empty on failure. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate);
/** Writes 32-bit float WAV. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace veltrane::host
