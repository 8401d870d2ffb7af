#include "PellarinLimiterProcessor.h"

PellarinLimiterProcessor::PellarinLimiterProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

PellarinLimiterProcessor::~PellarinLimiterProcessor() = default;

void PellarinLimiterProcessor::prepareToPlay (double, int) {}
void PellarinLimiterProcessor::releaseResources() {}

bool PellarinLimiterProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void PellarinLimiterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void PellarinLimiterProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state ("PellarinLimiterParams");
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PellarinLimiterProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (getXmlFromBinary (data, sizeInBytes));
}
