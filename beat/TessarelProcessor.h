// The Tessarel plug-in's audio processor: levels the music automatically, follows or detects the
// tempo, ducks the music in five bands under the vocal plug-in's published band levels, sets the
// stereo width, obeys the vocal plug-in's commands and publishes its beat through the link file.
#pragma once

#include "beat/AutoGain.h"
#include "beat/BandDucker.h"
#include "beat/StereoImager.h"
#include "beat/TempoDetector.h"
#include "link/LinkClient.h"
#include "platform/BlockActivity.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TessarelProcessor : public juce::AudioProcessor,
                          private juce::AudioProcessorValueTreeState::Listener
{
public:
    TessarelProcessor();
    ~TessarelProcessor() override;

    const juce::String getName() const override { return "Tessarel"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program carries the plug-in's name: hosts and validators reject an unnamed one. */
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The link is open and the vocal plug-in's heartbeat is fresh. */
    bool isVocalConnected() const noexcept;

    /** One line on the tempo detection, for the editor (TessarelStatusTexts.cpp). */
    juce::String getTempoStatusText() const;
    /** One line on the automatic gain, for the editor (TessarelStatusTexts.cpp). */
    juce::String getAutoGainText() const;

    juce::AudioProcessorValueTreeState parameters;

    TempoDetector tempoDetector;
    BandDucker bandDucker;
    StereoImager stereoImager;
    veltrane::LinkClient linkClient { veltrane::LinkRole::beat };

    // Read by the editor and tests while the audio thread writes them.
    std::atomic<bool> prepared { false };
    // Every block the host hands over is counted, so that the editor's meters can tell when the
    // host has stopped calling (a stopped transport) and fall to rest.
    veltrane::platform::BlockActivity blockActivity;
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<int> currentBlockSize { 512 };
    std::atomic<bool> bypassOn { false }, duckerOn { true }, imagerOn { true }, autoGainOn { true };
    std::atomic<float> inputLevelL { -60.0f }, inputLevelR { -60.0f }, inputLevelDb { -60.0f };
    std::atomic<float> outputLevelL { -60.0f }, outputLevelR { -60.0f }, outputLevelDb { -60.0f };
    std::atomic<float> currentBpm { 70.0f };
    std::atomic<float> currentPhase { 0.0f };
    std::atomic<float> autoGainDb { 0.0f };
    std::array<std::atomic<float>, BandDucker::numBands> vocalBandKeys;
    std::atomic<float> limiterGainDb { 0.0f };
    std::atomic<float> vocalCommandGainDb { 0.0f };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void registerParameterListeners();
    void updateDspSettings();

    void computeBlockRms (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                          std::atomic<float>& left, std::atomic<float>& right, std::atomic<float>& larger);
    void updateAutoGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void updateTempo (juce::AudioBuffer<float>& buffer, int numSamples,
                      const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void readVocalBandLevels (int64_t nowMs);
    void readLimiterGain (int64_t nowMs);
    void applyIpcCommands();
    void setTempoModeFromCommand (int choiceIndex);
    void applyLimiterGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void applyVocalCommandGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void publishBeatInfo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    float phaseRateBpm (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) const;

    // Cached parameter handles, looked up once.
    struct ParameterHandles
    {
        std::atomic<float>* duckerEnabled = nullptr;
        std::atomic<float>* duckAmount = nullptr;
        std::atomic<float>* duckThreshold = nullptr;
        std::atomic<float>* duckRatio = nullptr;
        std::atomic<float>* duckAttack = nullptr;
        std::atomic<float>* duckRelease = nullptr;
        std::array<std::atomic<float>*, BandDucker::numBands> bandDuck {};
        std::array<std::atomic<float>*, BandDucker::numBands> bandEnabled {};
        std::atomic<float>* imagerEnabled = nullptr;
        std::atomic<float>* imagerAuto = nullptr;
        std::atomic<float>* imagerWidth = nullptr;
        std::atomic<float>* imagerMaxWidth = nullptr;
        std::atomic<float>* imagerMinWidth = nullptr;
        std::atomic<float>* imagerThreshold = nullptr;
        std::atomic<float>* tempoMode = nullptr;
        std::atomic<float>* manualBpm = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* autoGainEnabled = nullptr;
        juce::RangedAudioParameter* tempoModeParameter = nullptr;
        juce::RangedAudioParameter* bypassParameter = nullptr;
    };
    ParameterHandles handles;

    // Settings changed on any thread are applied by the audio thread at the start of its next
    // block, so DSP state is only ever written by the thread that runs it.
    std::atomic<bool> settingsPending { false };

    AutoGain autoGain;
    float limiterGainSmoothed = 1.0f;
    float vocalCommandGainSmoothed = 1.0f;
    float lastGainCommandDb = 0.0f;
    int lastTempoCommand = 0;
    float lastCommandedBpm = 0.0f;
    int linkReadCounter = 0;
    int publishCounter = 0;
    bool downbeatPending = false; // a downbeat since the last publication

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessarelProcessor)
};
