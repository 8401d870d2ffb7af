// The vocal plug-in's internal two-band reverb: a complete audio processor without editor that
// the vocal processor owns, prepares, runs at the end of its stereo chain and stores. Its 30
// settings are read and set by parameter ID through its own parameter tree.
#pragma once

#include "ReverbParameters.h"
#include "ReverbSignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class QuillmarReverbAudioProcessor : public juce::AudioProcessor
{
public:
    QuillmarReverbAudioProcessor();
    ~QuillmarReverbAudioProcessor() override;

    const juce::String getName() const override { return "Melisorn"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program carries the plug-in's name: hosts and validators reject an unnamed one. */
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Takes the parameters from the state XML (screened: unknown IDs and values that are not
        finite numbers are dropped, the rest clamped); anything that is not reverb state is
        ignored. The reverb's tail is silenced at the start of the next block. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Called by the owner on the audio thread before every block with its current tempo: a
        tempo strictly between 0 and 300 BPM is followed, anything else leaves "bpm" in charge. */
    void setExternalTempo (double bpm) noexcept;

    /** The tempo the last processed block used. */
    float getCurrentTempo() const noexcept { return currentTempo; }

    /** Sets a parameter to a plain value (clamped by its range), notifying listeners. Message thread. */
    void setParameterValue (const juce::String& parameterId, float plainValue);

    /** A parameter's current plain value, 0 for an unknown ID. */
    float getParameterValue (const juce::String& parameterId) const;

    const ReverbSignalPath& getSignalPath() const noexcept { return signalPath; }

    /** Sample rates the reverb accepts; outside them it passes the signal through untouched. */
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;

    juce::AudioProcessorValueTreeState parameters;

private:
    ReverbParameterHandles handles { parameters };
    ReverbSignalPath signalPath;

    double sampleRate = 44100.0;
    float currentTempo = 70.0f;
    float externalTempo = 0.0f;
    bool externalTempoValid = false;

    std::atomic<bool> loading { false };
    std::atomic<bool> clearRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmarReverbAudioProcessor)
};
