// The Quorvane plug-in's audio processor: the eight host parameters ("PellarinLimiterParams"),
// the limiter engine with the output gain after it, the meters and pending latency the editor
// reads, and the limiter's presence in the plug-in link file.
#pragma once

#include "limiter/BypassDelay.h"
#include "limiter/LimiterEngine.h"
#include "link/LinkClient.h"
#include "platform/BlockActivity.h"
#include "platform/MessageThreadHandOff.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

class PellarinLimiterProcessor : public juce::AudioProcessor,
                                 private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr const char* stateType = "PellarinLimiterParams";

    PellarinLimiterProcessor();
    ~PellarinLimiterProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override { return "Quorvane"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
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

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    const LimiterEngine& getEngine() const noexcept { return *engine; }

    // Meters of the last block, for the editor's timer.
    float getGainReductionDb() const noexcept { return gainReductionDb.load (std::memory_order_relaxed); }
    float getInputLevelDb() const noexcept    { return inputLevelDb.load (std::memory_order_relaxed); }
    float getOutputLevelDb() const noexcept   { return outputLevelDb.load (std::memory_order_relaxed); }
    /** Every block the host hands over (bypassed or not), so that the editor can tell when the host
        has stopped calling and let its meters fall to rest. */
    const veltrane::platform::BlockActivity& getBlockActivity() const noexcept { return blockActivity; }

    /** A latency that the audio thread found and that is not reported yet, or -1; taking it
        leaves -1 behind. */
    int takePendingLatency() noexcept { return pendingLatency.exchange (-1); }

    /** Message thread: reports a pending latency to the host. A change found on another thread
        hands this to the message thread at once, so a lookahead change reaches the host's latency
        compensation with or without an editor. */
    void reportPendingLatency();

    bool isPrepared() const noexcept { return prepared.load(); }
    const veltrane::LinkClient& getLinkClient() const noexcept { return link; }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void registerParameterListeners();
    void pushParametersToEngine();
    int engineLatency() const noexcept;
    /** The latency the engine takes on at its next block: the lookahead setting at the prepared
        rate; -1 before the engine is prepared. */
    int latencyOfSettings() const noexcept;
    /** Reports latencyOfSettings() at once when the caller's thread may (the message thread, or
        the host's thread loading a state); otherwise, as on the audio thread, it is handed to the
        message thread. Either way a host reads the new latency without audio having run. */
    void reportLatencyOfSettings (bool reportHere) noexcept;
    void notePendingLatency() noexcept;
    /** Not on the audio thread: tells the host the latency, and keeps the copy that the audio
        thread compares with (the framework's own is a plain int that this thread writes). One
        report at a time: the host's thread and the message thread both report. */
    void reportLatency (int latency);
    /** Any thread, allocation-free: leaves the latency for the message thread and wakes it. */
    void handLatencyToMessageThread (int latency) noexcept;
    void copyMeters() noexcept;

    juce::AudioProcessorValueTreeState parameters;
    std::atomic<int> pendingLatency { -1 };
    std::atomic<int> reportedLatency { 0 };
    std::recursive_mutex latencyReportLock;   // a host may report back into us from setLatencySamples
    std::unique_ptr<LimiterEngine> engine;
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };
    std::atomic<float> outputGainLinear { 1.0f };
    std::atomic<bool> prepared { false };
    veltrane::platform::BlockActivity blockActivity;
    veltrane::LinkClient link { veltrane::LinkRole::limiter };

    BypassDelay bypassDelay;
    juce::AudioBuffer<float> bypassScratch;
    int scratchSamples = 0;

    // Last, so that it stops before anything it reaches is destroyed.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<MessageThreadHandOff> latencyHandOff;
    int reportLatencyAction = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellarinLimiterProcessor)
};
