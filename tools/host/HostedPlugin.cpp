/*
 * Implements the headless host on JUCE's VST3 hosting. load creates the first plug-in type found
 * in a bundle, attaches a private play head and prepares it with a mono or stereo layout;
 * everything else needs a loaded instance. Audio goes through processBlock, which clears MIDI and
 * advances the play head; render cuts a buffer into blocks, and renderStream pulls and pushes one
 * block at a time. Parameters are found through the wrapper's hashed string ID, then by VST3 ID or
 * name. loadState judges whether a state was taken by comparing the plug-in's saved component
 * state before and after loading.
 */
#include "HostedPlugin.h"
#include "platform/Utf8Check.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace veltrane::host
{
// The environment folder wins only when its value is valid UTF-8; otherwise the compiled-in list
// is searched, so "Tessarel" matches an entry ending in "Tessarel.vst3".
juce::File bundlePath (const juce::String& pluginName)
{
    if (auto* installed = std::getenv ("VELTRANE_BUNDLE_DIR"); installed != nullptr && veltrane::platform::isValidUtf8 (installed))
        return juce::File (juce::String::fromUTF8 (installed)).getChildFile (pluginName + ".vst3");

   #ifdef VELTRANE_BUILT_BUNDLES
    // VELTRANE_BUILT_BUNDLES is one ';'-separated string of bundle paths; the first entry whose
    // file name without extension equals the plug-in name is returned.
    juce::StringArray entries;
    entries.addTokens (VELTRANE_BUILT_BUNDLES, ";", {});
    for (auto& entry : entries)
        if (juce::File (entry).getFileNameWithoutExtension() == pluginName)
            return juce::File (entry);
   #endif

    // An empty File when nothing matched; load then fails with "no bundle at" because it does not
    // exist.
    return {};
}

juce::uint32 vst3ParameterIdFor (const juce::String& parameterId)
{
    // JUCE's wrapper hashes the string ID and clears the top bit for hosts that dislike it.
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

//==============================================================================
class HostedPlugin::PlayHead : public juce::AudioPlayHead
{
public:
    // With hasPosition false the plug-in gets no position at all; the tempo is left out only when
    // hasTempo is false, and the time signature is always given.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! transport.hasPosition)
            return {};

        PositionInfo info;
        if (transport.hasTempo)
            info.setBpm (transport.bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { transport.timeSigNumerator, transport.timeSigDenominator });
        info.setIsPlaying (transport.playing);
        info.setPpqPosition (transport.ppqPosition);
        info.setTimeInSamples (timeInSamples);
        // A zero sample rate gives zero seconds instead of dividing by zero.
        info.setTimeInSeconds (sampleRate > 0 ? (double) timeInSamples / sampleRate : 0.0);
        // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3, so ppq 7.5 puts the last bar start
        // at floor(2.5) * 3 = 6. The jmax keeps a zero denominator from dividing by zero.
        const double beatsPerBar = transport.timeSigNumerator * 4.0 / juce::jmax (1, transport.timeSigDenominator);
        info.setPpqPositionOfLastBarStart (std::floor (transport.ppqPosition / beatsPerBar) * beatsPerBar);
        return info;
    }

    // Time moves only while playing: 480 samples at 120 bpm and 48000 Hz add 480 * 120 / (60 *
    // 48000) = 0.02 quarter notes.
    void advance (int numSamples)
    {
        if (transport.playing)
        {
            timeInSamples += numSamples;
            if (sampleRate > 0)
                transport.ppqPosition += numSamples * transport.bpm / (60.0 * sampleRate);
        }
    }

    Transport transport;
    juce::int64 timeInSamples = 0;
    // Replaced by prepare on every call; the default holds only until load prepares.
    double sampleRate = 48000.0;
};

//==============================================================================
std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double rate, int block,
                                                  juce::String& error, int numChannels)
{
    if (! bundle.exists())
    {
        error = "no bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->bundle = bundle;
    // Only the first type found in the bundle is created; the factory may already have filled
    // `error`, which is kept.
    hosted->plugin = format.createInstanceFromDescription (*found[0], rate, block, error);
    if (hosted->plugin == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be created";
        return nullptr;
    }

    // The play head must exist before prepare, which writes its sample rate.
    hosted->playHead = std::make_unique<PlayHead>();
    hosted->plugin->setPlayHead (hosted->playHead.get());
    // prepare fails only when the plug-in refuses the bus layout.
    if (! hosted->prepare (rate, block, numChannels))
    {
        error = "the plug-in refused a " + juce::String (numChannels) + "-channel layout";
        return nullptr;
    }

    return hosted;
}

// The play head member is destroyed before the plug-in, so the plug-in is released and detached
// from it first.
HostedPlugin::~HostedPlugin()
{
    if (plugin != nullptr)
    {
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
        plugin.reset();
    }
}

Identity HostedPlugin::identity() const
{
    Identity id;
    const auto description = plugin->getPluginDescription();
    id.name = description.name;
    id.vendor = description.manufacturerName;
    id.version = description.version;
    id.category = description.category;
    id.numInputChannels = plugin->getTotalNumInputChannels();
    id.numOutputChannels = plugin->getTotalNumOutputChannels();
    id.latencySamples = plugin->getLatencySamples();
    id.tailSeconds = plugin->getTailLengthSeconds();
    id.acceptsMidi = plugin->acceptsMidi();
    id.producesMidi = plugin->producesMidi();
    return id;
}

// Each entry's index is its position in getParameters; the ID stays empty for a parameter that is
// not a hosted one, and the bypass parameter is marked by pointer identity.
std::vector<ParameterInfo> HostedPlugin::parameters() const
{
    std::vector<ParameterInfo> result;
    auto* bypass = plugin->getBypassParameter();
    const auto& all = plugin->getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* parameter = all[i];
        ParameterInfo info;
        info.index = i;
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            info.id = withId->getParameterID();
        info.name = parameter->getName (1024);
        info.defaultValue = parameter->getDefaultValue();
        info.defaultText = parameter->getText (info.defaultValue, 1024);
        info.numSteps = parameter->getNumSteps();
        info.isBypass = parameter == bypass;
        result.push_back (info);
    }
    return result;
}

juce::StringArray HostedPlugin::programNames() const
{
    // JUCE's hosting lists programs only behind a program-change parameter, which a plug-in with
    // one program has not: ask the component's unit information as a validator does.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    plugin->getExtensions (finder);
    if (finder.component == nullptr)
        return {};

    // A successful query adds a reference, given back by the release below; the early returns
    // happen only when no interface was obtained.
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    if (finder.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &unitInfo) != Steinberg::kResultOk
        || unitInfo == nullptr)
        return {};

    juce::StringArray names;
    // Programs from every list are flattened in list order; a list whose info cannot be read is
    // skipped.
    for (Steinberg::int32 list = 0; list < unitInfo->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        if (unitInfo->getProgramListInfo (list, info) != Steinberg::kResultOk)
            continue;

        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            // String128 holds UTF-16 text, hence the UTF-16 character pointer.
            Steinberg::Vst::String128 name {};
            if (unitInfo->getProgramName (info.id, program, name) == Steinberg::kResultOk)
                names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
            else
                names.add ({});
        }
    }

    unitInfo->release();
    return names;
}

// The hashed pass runs over all parameters first, so a string ID beats a parameter whose literal
// ID or name happens to equal the same text; in the second pass the first parameter matching by
// VST3 ID or name wins.
juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& idOrName) const
{
    const auto hashed = juce::String (vst3ParameterIdFor (idOrName));
    for (auto* parameter : plugin->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == hashed)
                return parameter;

    for (auto* parameter : plugin->getParameters())
    {
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == idOrName)
                return parameter;
        if (parameter->getName (1024) == idOrName)
            return parameter;
    }
    return nullptr;
}

bool HostedPlugin::setParameter (const juce::String& idOrName, float normalisedValue)
{
    if (auto* parameter = findParameter (idOrName))
    {
        // Out-of-range values are clamped to 0..1; false only when no parameter matches.
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
        return true;
    }
    return false;
}

float HostedPlugin::getParameter (const juce::String& idOrName) const
{
    if (auto* parameter = findParameter (idOrName))
        return parameter->getValue();
    // -1 marks "not found", as real normalised values lie in 0..1.
    return -1.0f;
}

juce::String HostedPlugin::getParameterText (const juce::String& idOrName) const
{
    if (auto* parameter = findParameter (idOrName))
        return parameter->getCurrentValueAsText();
    return {};
}

juce::String HostedPlugin::getParameterText (const juce::String& idOrName, float normalisedValue) const
{
    if (auto* parameter = findParameter (idOrName))
        return parameter->getText (normalisedValue, 1024);
    return {};
}

void HostedPlugin::setBypassed (bool shouldBeBypassed)
{
    // Does nothing for a plug-in without a bypass parameter.
    if (auto* bypass = plugin->getBypassParameter())
        bypass->setValueNotifyingHost (shouldBeBypassed ? 1.0f : 0.0f);
}

void HostedPlugin::setTransport (const Transport& transport)
{
    playHead->transport = transport;
    // The sample position is derived from the beat position: ppq 4 at 120 bpm and 48000 Hz gives 4
    // * 60 / 120 * 48000 = 96000. A tempo below 1 counts as 1 so zero cannot divide, and the rate
    // is the one last prepared.
    playHead->timeInSamples = (juce::int64) std::llround (transport.ppqPosition * 60.0 / juce::jmax (1.0, transport.bpm) * sampleRate);
}

Transport HostedPlugin::getTransport() const
{
    return playHead->transport;
}

bool HostedPlugin::prepare (double rate, int block, int numChannels)
{
    // Releasing first lets prepare be called again on a running instance; the members below change
    // even when the layout is then refused.
    plugin->releaseResources();
    sampleRate = rate;
    blockSize = juce::jmax (1, block);
    channels = numChannels;
    playHead->sampleRate = rate;

    // One channel asks for mono, any other count for stereo, identical on input and output.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // On refusal the plug-in stays released and unprepared.
    if (! plugin->setBusesLayout (layout))
        return false;

    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    // A latency the plug-in reports while it is activated reaches us as a message.
    pumpMessages (30);
    return true;
}

void HostedPlugin::pumpMessages (int milliseconds)
{
    // Returns at once off the message thread or when no MessageManager exists, so nothing is
    // dispatched there.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (mm->isThisTheMessageThread())
            mm->runDispatchLoopUntil (milliseconds);
}

void HostedPlugin::processBlock (juce::AudioBuffer<float>& block)
{
    jassert (block.getNumSamples() <= blockSize);
    // Cleared per block so MIDI the plug-in wrote is not fed back to it in the next block.
    midi.clear();
    plugin->processBlock (block, midi);
    playHead->advance (block.getNumSamples());
}

juce::AudioBuffer<float> HostedPlugin::render (const juce::AudioBuffer<float>& input)
{
    const int total = input.getNumSamples();
    const int busChannels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    // Output is as wide as the wider of input and bus: a mono file through a stereo plug-in is
    // rendered on 2 channels, then cut back to 1 at the end.
    juce::AudioBuffer<float> output (juce::jmax (input.getNumChannels(), busChannels), total);
    output.clear();
    juce::AudioBuffer<float> block (busChannels, blockSize);

    // 1000 samples with 512-sample blocks run as 512 then 488; setSize avoids reallocating for the
    // short last block.
    for (int start = 0; start < total; start += blockSize)
    {
        const int length = juce::jmin (blockSize, total - start);
        block.setSize (busChannels, length, false, false, true);
        block.clear();
        // Input channels beyond the bus are dropped, and bus channels the input lacks stay silent
        // from the clear.
        for (int ch = 0; ch < juce::jmin (busChannels, input.getNumChannels()); ++ch)
            block.copyFrom (ch, 0, input, ch, start, length);

        processBlock (block);

        for (int ch = 0; ch < busChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    // Keeps existing content while dropping extra channels; an input with no channels keeps the
    // bus width.
    output.setSize (input.getNumChannels() > 0 ? input.getNumChannels() : busChannels, total, true, false, true);
    return output;
}

bool HostedPlugin::renderStream (juce::int64 total, const BlockReader& read, const BlockWriter& write, const Progress& progress)
{
    const int busChannels = juce::jmax (getNumInputChannels(), getNumOutputChannels());
    juce::AudioBuffer<float> block (busChannels, blockSize);

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        // The cast cannot overflow because the length is at most blockSize.
        const int length = (int) juce::jmin ((juce::int64) blockSize, total - start);
        block.setSize (busChannels, length, false, false, true);
        block.clear();
        {
            // The reader's buffer shares the block's first input channels without copying, so what
            // it writes is what the plug-in processes.
            juce::AudioBuffer<float> inputs (block.getArrayOfWritePointers(), getNumInputChannels(), length);
            read (inputs);
        }

        processBlock (block);

        // The writer sees only the plug-in's output channels of the same memory.
        const juce::AudioBuffer<float> outputs (block.getArrayOfWritePointers(), getNumOutputChannels(), length);
        if (! write (outputs))
            return false;

        // Progress gets the samples done including this block, so the last call reports total of
        // total.
        if (progress && ! progress (start + length, total))
            return false;
    }
    return true;
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

namespace
{
    // The plug-in's own part of a state saved by JUCE's host, as its base64 text.
    juce::String componentState (const juce::MemoryBlock& state)
    {
        // getXmlFromBinary takes an int size, so a larger block is treated as no state.
        if (state.getSize() > (size_t) std::numeric_limits<int>::max())
            return {};
        // Only XML whose root is VST3PluginState with an IComponent child yields text; anything
        // else gives an empty string.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            if (xml->hasTagName ("VST3PluginState"))
                if (auto* component = xml->getChildByName ("IComponent"))
                    return component->getAllSubText().trim();
        return {};
    }
}

HostedPlugin::StateLoad HostedPlugin::loadState (const juce::MemoryBlock& state)
{
    const auto wanted = componentState (state);
    // Without component text the data is not a state this host saved, and the plug-in is left
    // untouched.
    if (wanted.isEmpty())
        return StateLoad::notAState;

    // JUCE's VST3 wrapper tells the host nothing of a state its plug-in refuses, and the plug-ins
    // keep what they had: the plug-in's answer is what it holds after the load. A state that
    // changes it was taken. One that changes nothing may hold the very values the plug-in had (an
    // earlier build's state of an untouched instance, whose bytes differ): loaded again after
    // every parameter was moved, a state the plug-in takes brings them back, and one it refuses
    // leaves them moved.
    const auto ownState = saveState();
    const auto before = componentState (ownState);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    // Identical component text needs no test, and a load that changed the plug-in's state was
    // taken; only an unchanged result is ambiguous and goes on to the test below.
    if (wanted == before || componentState (saveState()) != before)
        return StateLoad::loaded;

    // Each parameter except bypass is flipped to the opposite end (a value below 0.5 goes to 1,
    // others to 0), and its old value is remembered.
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> moved;
    for (auto* parameter : plugin->getParameters())
        if (parameter != plugin->getBypassParameter())
        {
            const auto value = parameter->getValue();
            moved.emplace_back (parameter, value);
            parameter->setValueNotifyingHost (value < 0.5f ? 1.0f : 0.0f);
        }

    const auto movedState = componentState (saveState());
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    // Taken only if flipping actually changed the saved state and the second load changed it
    // again; a plug-in with no parameters to move therefore reports notTaken.
    const auto taken = movedState != before && componentState (saveState()) != movedState;

    // Either way the plug-in ends as the first load left it, which is what it had: the values a
    // state did not bring back (a parameter newer than the state) are not left moved.
    for (auto& [parameter, value] : moved)
        parameter->setValueNotifyingHost (value);
    // Reloading the plug-in's own state restores whatever the flips and the second load left
    // behind.
    plugin->setStateInformation (ownState.getData(), (int) ownState.getSize());
    return taken ? StateLoad::loaded : StateLoad::notTaken;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    // The manager is local, so only the returned reader outlives this call; it is null when no
    // registered format reads the file.
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // AudioBuffer sizes are ints, so a longer file gives an empty buffer and `rate` is left
    // untouched.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return audio;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // The old file is deleted first because JUCE's file output stream appends to an existing file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // Asks for 32 bits per sample with no metadata; on failure the stream is still owned here and
    // freed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

} // namespace veltrane::host
