// The Quorvane plug-in's audio processor; see PellarinLimiterProcessor.h.
#include "PellarinLimiterProcessor.h"

#include "limiter/LimiterParameterIds.h"
#include "limiter/editor/PellarinLimiterEditor.h"
#include "platform/StoredParameterValues.h"
#include "platform/XmlInputGuard.h"

#include <cmath>
#include <limits>

namespace
{
// Scratch for the engine while bypassed; longer host blocks go through in pieces of this size.
constexpr int maxScratchSamples = 4096;

juce::ParameterID idFor (const char* id)
{
    return { id, 1 };
}

// Without a prepared engine (no prepare yet, or a rate the engine cannot run at) the block still
// leaves finite and, unless bypassed, at or below the ceiling.
void holdOutputWithoutEngine (juce::AudioBuffer<float>& buffer, float ceilingLinear) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-ceilingLinear, ceilingLinear, samples[i]) : 0.0f;
    }
}
} // namespace

//==============================================================================
PellarinLimiterProcessor::PellarinLimiterProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    registerParameterListeners();
    engine = std::make_unique<LimiterEngine>();
    latencyHandOff = std::make_unique<MessageThreadHandOff> (alive, "veltrane-wake-l");
    reportLatencyAction = latencyHandOff->addAction ([this] { reportPendingLatency(); });
}

PellarinLimiterProcessor::~PellarinLimiterProcessor()
{
    alive->store (false);
    latencyHandOff.reset();
    prepared = false;

    for (auto* id : LimiterParameterIds::all)
        parameters.removeParameterListener (id, this);

    link.stop();
    engine.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout PellarinLimiterProcessor::createParameterLayout()
{
    namespace ids = LimiterParameterIds;
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::threshold), "Threshold", Range (-30.0f, 0.0f, 0.1f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::ceiling), "Ceiling", Range (-30.0f, 0.0f, 0.1f, 1.0f), -0.1f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::release), "Release", Range (1.0f, 1000.0f, 1.0f, 0.5f), 20.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::lookahead), "Lookahead", Range (0.1f, 10.0f, 0.1f, 1.0f), 1.5f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::saturation), "Saturation", Range (0.0f, 100.0f, 1.0f, 1.0f), 25.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (idFor (ids::hotMode), "Hot Mode", true));
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (ids::outputGain), "Output Gain", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (idFor (ids::autoMakeup), "Auto Makeup", true));
    return layout;
}

void PellarinLimiterProcessor::registerParameterListeners()
{
    for (auto* id : LimiterParameterIds::all)
        parameters.addParameterListener (id, this);
}

//==============================================================================
void PellarinLimiterProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    namespace ids = LimiterParameterIds;

    if (engine == nullptr)
        return;

    if (parameterID == ids::threshold)
        engine->setThreshold (newValue);
    else if (parameterID == ids::ceiling)
        engine->setCeiling (newValue);
    else if (parameterID == ids::release)
        engine->setRelease (newValue);
    else if (parameterID == ids::lookahead)
    {
        engine->setLookahead (newValue);
        // Automation arrives on the audio thread, which must not report.
        reportLatencyOfSettings (juce::MessageManager::existsAndIsCurrentThread());
    }
    else if (parameterID == ids::saturation)
        engine->setSaturation (newValue / 100.0f);
    else if (parameterID == ids::hotMode)
        engine->setHotMode (newValue > 0.5f);
    else if (parameterID == ids::outputGain)
    {
        if (std::isfinite (newValue))
            outputGainLinear.store (std::pow (10.0f, juce::jlimit (-12.0f, 12.0f, newValue) / 20.0f));
    }
    else if (parameterID == ids::autoMakeup)
        engine->setAutoMakeup (newValue > 0.5f);
}

void PellarinLimiterProcessor::pushParametersToEngine()
{
    if (engine == nullptr)
        return;

    for (auto* id : LimiterParameterIds::all)
        if (auto* value = parameters.getRawParameterValue (id))
            parameterChanged (id, value->load());
}

//==============================================================================
void PellarinLimiterProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared = false;

    if (! std::isfinite (sampleRate) || sampleRate <= 0.0 || maximumExpectedSamplesPerBlock < 1 || engine == nullptr)
        return;

    // The parameters go in first, so that the latency reported below already follows the
    // lookahead that the engine will use.
    pushParametersToEngine();
    engine->prepare (sampleRate, maximumExpectedSamplesPerBlock);

    if (! engine->isPrepared())
        return;

    bypassDelay.prepare (engine->getDelayBufferSize());
    scratchSamples = juce::jmin (maximumExpectedSamplesPerBlock, maxScratchSamples);
    bypassScratch.setSize (BypassDelay::numLines, scratchSamples, false, true, false);

    reportLatency (engineLatency());

    link.start();

    pendingLatency = -1;
    prepared = true;
}

void PellarinLimiterProcessor::releaseResources()
{
    prepared = false;

    if (engine != nullptr)
        engine->reset();

    bypassDelay.reset();
    link.stop();
}

bool PellarinLimiterProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
        && layouts.getMainInputChannelSet() == out;
}

double PellarinLimiterProcessor::getTailLengthSeconds() const
{
    if (engine == nullptr)
        return 0.1;

    return ((double) engine->getLookaheadMs() + (double) engine->getReleaseMs()) / 1000.0;
}

//==============================================================================
int PellarinLimiterProcessor::engineLatency() const noexcept
{
    return juce::jmax (0, engine->getLookaheadSamples() - 1);
}

int PellarinLimiterProcessor::latencyOfSettings() const noexcept
{
    if (engine == nullptr || ! engine->isPrepared())
        return -1;

    const auto length = LimiterEngine::lookaheadSamplesFor (engine->getLookaheadMs(), engine->getSampleRate(),
                                                            engine->getDelayBufferSize());
    return juce::jmax (0, length - 1);
}

void PellarinLimiterProcessor::reportLatencyOfSettings (bool reportHere) noexcept
{
    const auto latency = latencyOfSettings();
    if (latency < 0)
        return;

    // The host may read the latency (a project export, say) before any block has run, and
    // before a message posted now would arrive.
    if (reportHere)
    {
        pendingLatency.store (-1);
        reportLatency (latency);
    }
    else
    {
        handLatencyToMessageThread (latency);
    }
}

void PellarinLimiterProcessor::notePendingLatency() noexcept
{
    // Until the engine has taken on a new lookahead its own latency is the old one, which must
    // not replace a new latency already reported.
    const auto latency = engineLatency();
    if (latency != reportedLatency.load() && latency == latencyOfSettings())
        handLatencyToMessageThread (latency);
}

void PellarinLimiterProcessor::handLatencyToMessageThread (int latency) noexcept
{
    // Blocks keep noting a latency until the message thread has reported it: one wake-up per
    // new value is enough.
    if (pendingLatency.exchange (latency) != latency && latencyHandOff != nullptr)
        latencyHandOff->post (reportLatencyAction);
}

void PellarinLimiterProcessor::reportPendingLatency()
{
    if (const auto latency = takePendingLatency(); latency >= 0)
        reportLatency (latency);
}

void PellarinLimiterProcessor::reportLatency (int latency)
{
    // The host's thread (a state, prepareToPlay) and the message thread both report; a host may
    // call back in (prepareToPlay, a parameter) from inside setLatencySamples on the same thread.
    const std::lock_guard<std::recursive_mutex> hold (latencyReportLock);
    reportedLatency.store (latency);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void PellarinLimiterProcessor::copyMeters() noexcept
{
    gainReductionDb.store (engine->getGainReductionDb(), std::memory_order_relaxed);
    inputLevelDb.store (engine->getInputLevelDb(), std::memory_order_relaxed);
    outputLevelDb.store (engine->getOutputLevelDb(), std::memory_order_relaxed);
}

void PellarinLimiterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    blockActivity.blockArrived (buffer.getNumSamples(), getSampleRate());

    if (! prepared.load() || engine == nullptr)
    {
        holdOutputWithoutEngine (buffer, LimiterEngine::ceilingToLinear (engine != nullptr ? engine->getCeilingDb() : -0.1f));
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    bypassDelay.push (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numSamples);
    engine->process (buffer);
    notePendingLatency();

    const auto gain = outputGainLinear.load (std::memory_order_relaxed);
    if (std::abs (gain - 1.0f) > 0.0001f)
        buffer.applyGain (gain);

    copyMeters();
}

void PellarinLimiterProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    blockActivity.blockArrived (buffer.getNumSamples(), getSampleRate());

    if (! prepared.load() || engine == nullptr)
    {
        holdOutputWithoutEngine (buffer, std::numeric_limits<float>::max());
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto n = juce::jmin (buffer.getNumChannels(), BypassDelay::numLines);
    if (numSamples <= 0 || n <= 0)
        return;

    // The engine keeps running on a copy, so that leaving bypass continues from the present
    // signal instead of replaying what sat in its lines when bypass began.
    for (int start = 0; start < numSamples; start += scratchSamples)
    {
        const auto length = juce::jmin (scratchSamples, numSamples - start);
        float* scratch[BypassDelay::numLines] = {};
        float* dry[BypassDelay::numLines] = {};

        for (int c = 0; c < n; ++c)
        {
            scratch[c] = bypassScratch.getWritePointer (c);
            dry[c] = buffer.getWritePointer (c) + start;
            juce::FloatVectorOperations::copy (scratch[c], dry[c], length);
        }

        engine->process (scratch, n, length);
        bypassDelay.process (dry, n, length, engineLatency());
    }

    notePendingLatency();

    // The limiter's reduction is not applied while bypassed, and what leaves is the input.
    copyMeters();
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
    outputLevelDb.store (inputLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

//==============================================================================
void PellarinLimiterProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PellarinLimiterProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state the framework's XML reader cannot take safely is ignored like an unreadable one.
    if (data == nullptr || sizeInBytes <= 0 || ! veltrane::platform::isBinaryXmlSafeToParse (data, (size_t) sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A value that reads as NaN or infinity would pass the parameters' range clamps, and an entry
    // left out would reset its parameter to the default: such a value, or one outside its
    // parameter's range, becomes the current one.
    veltrane::platform::screenParameterValues (*xml, parameters);

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    pushParametersToEngine();
    // Hosts load states on their own thread, never the audio thread: the latency is reported
    // here, so that a host that asks right after the load already gets it.
    reportLatencyOfSettings (true);
}

juce::AudioProcessorEditor* PellarinLimiterProcessor::createEditor()
{
    return new PellarinLimiterEditor (*this);
}
