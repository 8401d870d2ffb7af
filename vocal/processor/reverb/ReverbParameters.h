// The internal reverb's 30 parameters: the layout it is built from, and one block's snapshot of
// their raw values read through handles cached once (the audio thread never looks an ID up).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The note values both pre-delay parameters offer, by index. */
juce::StringArray reverbPreDelayNoteNames();

juce::AudioProcessorValueTreeState::ParameterLayout createReverbParameterLayout();

/** The raw (plain) values one block works with. */
struct ReverbParameterValues
{
    int lowPreDelay = 0;
    float lowGain = 0.0f, lowRoomSize = 0.84f, lowDiffusion = 0.7f, lowDecay = 3.0f;
    float lowER = 0.5f, lowWidth = 1.0f, lowBoost = 0.0f;
    int highPreDelay = 0;
    float highGain = 0.0f, highRoomSize = 0.84f, highDiffusion = 0.7f, highDecay = 2.5f;
    float highER = 0.4f, highWidth = 1.0f, highDamping = 0.3f;
    float bpm = 70.0f;
    float crossoverFreq = 500.0f;
    std::array<float, 3> eqFreq { 100.0f, 800.0f, 4000.0f };
    std::array<float, 3> eqGain { 2.0f, -8.0f, -10.0f };
    std::array<float, 3> eqQ { 6.0f, 20.0f, 20.0f };
    float masterVolume = 0.0f;
    float dryWet = 35.0f;
};

/** The raw-value slots of a reverb's parameter tree, looked up once at construction. */
class ReverbParameterHandles
{
public:
    explicit ReverbParameterHandles (juce::AudioProcessorValueTreeState& tree);

    /** Reads every value once; lock-free, safe on the audio thread. */
    ReverbParameterValues read() const noexcept;

private:
    enum Slot
    {
        lowPreDelay, lowGain, lowRoomSize, lowDiffusion, lowDecay, lowER, lowWidth, lowBoost,
        highPreDelay, highGain, highRoomSize, highDiffusion, highDecay, highER, highWidth, highDamping,
        bpm, crossoverFreq, eq1Freq, eq1Gain, eq1Q, eq2Freq, eq2Gain, eq2Q, eq3Freq, eq3Gain, eq3Q,
        masterVolume, dryWet, numSlots
    };

    float get (Slot slot) const noexcept { return slots[(size_t) slot]->load (std::memory_order_relaxed); }

    std::array<std::atomic<float>*, numSlots> slots {};
};
