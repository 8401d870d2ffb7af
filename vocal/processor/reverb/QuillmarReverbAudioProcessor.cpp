// The internal reverb's processor frame: buses, parameters, lifecycle and state. The DSP itself
// lives in ReverbSignalPath.
#include "QuillmarReverbAudioProcessor.h"
#include "platform/XmlInputGuard.h"

#include "ReverbParameterIds.h"
#include "ReverbStateXml.h"

// Opens with stereo input and output buses enabled, and builds the parameter tree with no undo
// manager, using the reverb state's type name as its root.
QuillmarReverbAudioProcessor::QuillmarReverbAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ReverbStateXml::stateType, createReverbParameterLayout())
{
}

QuillmarReverbAudioProcessor::~QuillmarReverbAudioProcessor() = default;

void QuillmarReverbAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // Written as a negated range test so that a NaN rate is rejected too. The rate then stays 0
    // and processBlock leaves every buffer untouched.
    if (! (newSampleRate >= minimumSampleRate && newSampleRate <= maximumSampleRate))
    {
        sampleRate = 0.0;
        return;
    }

    sampleRate = newSampleRate;
    // The signal path is designed for the crossover frequency the parameters hold at this moment.
    signalPath.prepare (newSampleRate, handles.read().crossoverFreq);
    // Drops any tail-clear request a state load made before this prepare.
    clearRequested.store (false);
}

void QuillmarReverbAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Returns with the buffer unchanged while a state is being replaced, after a rejected rate, or
    // for a block with no channels or samples.
    if (loading.load() || ! (sampleRate > 0.0) || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return;

    // A state load asks for the tail to be cleared here rather than doing it under a running block.
    if (clearRequested.exchange (false))
        signalPath.clear();

    const auto values = handles.read();
    // A valid host tempo wins over the "bpm" parameter. For example, with 120 arriving from the
    // owner the block runs at 120; after an invalid tempo it uses values.bpm.
    currentTempo = externalTempoValid && externalTempo > 0.0f ? externalTempo : values.bpm;

    signalPath.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                        values, currentTempo);
}

void QuillmarReverbAudioProcessor::setExternalTempo (double bpm) noexcept
{
    const auto tempo = (float) bpm;
    // Both bounds are exclusive: 300.0 counts as invalid. NaN fails the first test and also clears
    // the flag.
    if (tempo > 0.0f && tempo < 300.0f)
    {
        externalTempo = tempo;
        externalTempoValid = true;
    }
    else
    {
        externalTempoValid = false;
    }
}

bool QuillmarReverbAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    // Only mono or stereo output is accepted, and the input must match it. Mono in with stereo out
    // is refused.
    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
        && layouts.getMainInputChannelSet() == out;
}

void QuillmarReverbAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillmarReverbAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The raw bytes are checked before any XML parse is attempted.
    if (data == nullptr || sizeInBytes <= 0 || ! veltrane::platform::isBinaryXmlSafeToParse (data, (size_t) sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // A null result means the XML is not reverb state, so the current parameters stay as they are.
    const auto clean = ReverbStateXml::screen (*xml, parameters);
    if (clean.xml == nullptr)
        return;

    // The flag makes processBlock skip blocks during replaceState. Setting clearRequested before
    // the flag drops again means the first block to run silences the tail.
    loading.exchange (true);
    parameters.replaceState (juce::ValueTree::fromXml (*clean.xml));
    clearRequested.store (true);
    loading.exchange (false);
}

void QuillmarReverbAudioProcessor::setParameterValue (const juce::String& parameterId, float plainValue)
{
    // NaN and infinite values are ignored. The plain value is converted to the 0..1 range the host
    // sees.
    if (auto* parameter = parameters.getParameter (parameterId))
        if (std::isfinite (plainValue))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float QuillmarReverbAudioProcessor::getParameterValue (const juce::String& parameterId) const
{
    // Reads the parameter's atomic raw value, so no lock is taken.
    if (auto* value = parameters.getRawParameterValue (parameterId))
        return value->load();
    return 0.0f;
}
