// The vocal processor's audio chain, run once per host block on the audio thread.
#include "OrbelinProcessor.h"

void OrbelinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (shuttingDown.load() || ! ready.load())
    {
        buffer.clear();
        return;
    }
}
