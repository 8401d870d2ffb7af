// The Melisorn plug-in's audio processor: owns the parameter tree, every block of the vocal chain,
// the internal reverb, the link client, the worker pool and the status channel.
#pragma once

#include "platform/MessageThreadHandOff.h"
#include "UsageCounters.h"
#include "VocalParameterIds.h"
#include "VocalStateApply.h"
#include "vocal/processor/djfx/DjFxEngine.h"
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/MatchEq.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/effects/AirCompensator.h"
#include "vocal/processor/effects/BeatGate.h"
#include "vocal/processor/effects/Modulator.h"
#include "vocal/processor/effects/TempoDelay.h"
#include "vocal/processor/effects/VocalBandAnalyser.h"
#include "link/LinkClient.h"
#include "platform/BlockActivity.h"
#include "vocal/processor/OutsideIoJobs.h"
#include "vocal/processor/reverb/QuillmarReverbAudioProcessor.h"
#include "vocal/processor/reverb/ReverbPresetDownloader.h"
#include "vocal/analysis/AnalysedAudioCopy.h"
#include "vocal/analysis/BandProfile.h"
#include "vocal/analysis/DynamicsStats.h"
#include "vocal/analysis/TakeRecorder.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/analysis/VocalMatch.h"
#include "vocal/analysis/VoiceTypeDetector.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace melisorn
{
class AutoUpdater;
class MelisornServices;
}

/** Where the tempo of the last processed block came from. */
enum class TempoSource : int
{
    host = 0,
    beatPlugin = 1,
    commandedBeatPlugin = 2,
    fallback = 3   // neither the beat plug-in nor the host gave a usable tempo: 70 BPM
};

class OrbelinProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    OrbelinProcessor();
    ~OrbelinProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Melisorn"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** A new OrbelinEditor (defined with the editor, vocal/editor/OrbelinEditor.cpp). */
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
    /** Message thread: applies a user preset, the one way every preset loads. `state` is the state
        block saved in it (nullptr for the older form, which has none; an empty block applies
        nothing, the tree neither); `parameterTree` the copy of the parameter tree saved beside
        it, applied after the block when it is a tree of this processor's type. The tree's values
        are read as the block's own are, with the defaults the block says it was saved with. */
    void loadPreset (const juce::MemoryBlock* state, const juce::XmlElement* parameterTree);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** The "bypass" parameter, so that the host's bypass and ours are one and the same. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    // Parameter routing: every change reaches its DSP setting converted and clamped.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** Pushes the covered parameters' current values into the blocks (construction). */
    void syncParametersToDsp();
    void addParameterListeners();
    void removeParameterListeners();
    /** Routes one change by layout index; parameterChanged resolves the ID once. */
    void routeParameter (VocalParameterIds::Index index, float value);

    /** Sets a parameter by ID with host notification; an unknown ID does nothing. */
    void setParameterNotifyingHost (const juce::String& parameterID, float normalisedValue);

    /** A setting in real units, as its host parameter shows it. */
    struct ParameterSetting
    {
        VocalParameterIds::Index index;
        float plainValue;
    };
    /** Message thread: tells the host settings that the processor wrote into its blocks itself
        (the match and its reset). Each goes through its parameter with host notification, and
        the block then takes the parameter's value (held on the parameter's steps), so that the
        host, the editor and the sound agree. These changes are not counted as knob use. */
    void publishSettings (std::initializer_list<ParameterSetting> settings);

    /** Switches the air compensator; switching off flattens its boost (the detector stays). */
    void setAirEnabled (bool on);
    /** The internal reverb's "masterVolume" from a level in dB (-60 .. 6). */
    void setReverbMasterVolume (float levelDb);

    /** Message thread: ask the DJ effects engine for a tape stop or the selected effect; it
        starts on the next half bar of the beat plug-in's clock, or at once without one. */
    void triggerTapeStop() noexcept { djFx.requestTapeStop(); }
    void triggerDjFxEffect() noexcept { djFx.requestEffect(); }

    //==============================================================================
    // Commands for the beat plug-in. They act only while the link is open, write the link's cache
    // and stamp the heartbeat; the link's poll thread carries them into the shared record.
    /** Sets the tempo command (`veltrane::TempoCommand`); following the host or detecting ends a
        commanded BPM. */
    void sendTempoCommand (int command);
    /** Asks the beat plug-in to start its tempo from this BPM (command 3) and marks the tempo as
        commanded. A BPM that is no finite number is not sent. */
    void sendTempoBpm (float bpm);
    /** Moves the beat plug-in's gain command by this many dB, within -24 .. 24 dB. */
    void adjustBeatGain (float changeDb);

    //==============================================================================
    // Online services: started once per processor by prepareToPlay or createEditor; neither
    // waits for the network. (vocal/services)
    void startServices();
    std::shared_ptr<melisorn::AutoUpdater> getAutoUpdater() const;
    melisorn::MelisornServices& getServices() noexcept { return *services; }
    bool haveServicesStarted() const noexcept { return servicesStarted.load(); }

    //==============================================================================
    // Status channel. setStatus may be called on any thread but the audio thread; the audio thread
    // posts a status prepared beforehand on the message thread (no allocation, no lock).
    void setStatus (int type, const juce::String& text);
    /** The status as message `number` of the language table followed by `suffix`: its text is
        read in the current language whenever it is asked for, so it follows a language change. */
    void setStatusMessage (int type, int number, const juce::String& suffix = {});
    /** The status text, in the current language when it was set as a message number. */
    juce::String getStatusText() const;
    int getStatusType() const noexcept { return statusType.load(); }
    void prepareAudioThreadStatus (int type, const juce::String& text);
    void postPreparedStatusFromAudioThread() noexcept;
    /** Message thread: delivers what the audio thread handed over without waiting for the timer. */
    void deliverHandOffs() { handOff.deliverPending(); }

    //==============================================================================
    bool isReady() const noexcept { return ready.load(); }
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    bool isBypassed() const noexcept { return bypassed.load(); }
    float getDisplayedBrightness() const noexcept { return displayedBrightness.load(); }
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const { return aliveFlag; }
    juce::ThreadPool& getPool() noexcept { return pool; }
    /** Where work that may wait on outside I/O runs (chosen files, the network): closing the
        instance never waits for it beyond a moment. */
    melisorn::OutsideIoJobs& getOutsideIoJobs() noexcept { return outsideIo; }

    //==============================================================================
    // Members in construction order. Callbacks are installed and read on the message thread only.
    std::function<void()> statusCallback;
    std::function<void()> takeReportedCallback;
    /** Told on the message thread after each state load (a host may load the state into an
        instance whose editor it has already made). */
    std::function<void()> stateLoadedCallback;

    juce::AudioProcessorValueTreeState parameters;

    std::function<void()> servicesReadyCallback;
    UsageCounters telemetry;
    std::atomic<bool> servicesStarted { false };

    NoiseGate noiseGate;
    Compressor preCompressor;
    MatchEq matchEq;
    DeEsser deEsser;
    Compressor compressor;
    Modulator modulator;
    BeatGate beatGate;
    std::unique_ptr<QuillmarReverbAudioProcessor> reverb;
    TempoDelay tempoDelay;
    DjFxEngine djFx;
    bool djFxSavedDelayAuto = false;
    float djFxSavedDelayLevel = 0.0f;
    bool djFxDelaySaved = false;
    float djFxOutputGain = 1.0f;
    int djFxRestoreCountdown = -1;

    AirCompensator air;
    VocalBandAnalyser bandAnalyser;
    veltrane::LinkClient link { veltrane::LinkRole::vocal };

    float intensity = 1.0f;
    std::atomic<float> displayedBrightness { 0.0f };

    std::atomic<bool> ready { false };
    /** Whether the layout the host last activated us with (the default stereo one before any
        activation) has two output channels. Set where that layout takes effect, on the host's
        thread, and read by the editor on its own: the channel count itself is a plain field that
        also passes through layouts a host only tries while it negotiates (a stereo instance is
        briefly mono while a host asks whether mono would do). */
    std::atomic<bool> playsStereo { true };
    std::atomic<bool> bypassed { false };
    std::atomic<bool> shuttingDown { false };
    std::shared_ptr<std::atomic<bool>> aliveFlag;

    std::atomic<bool> preCompEnabled { true }, eqEnabled { true }, deEsserEnabled { true }, compEnabled { true };
    std::atomic<bool> modulatorEnabled { false }, reverbEnabled { false };

    std::atomic<bool> recording { false }, recordArmed { false }, chainSuspended { false }, recordBelowThreshold { false };
    std::vector<float> recordBuffer;
    std::atomic<int> recordedSamples { 0 };
    int recordLimitSamples = 0;

    std::atomic<float> inputPeakDb { -60.0f };
    // For the editor's level meters, dB with -100 for silence: the peak of what the reverb changes
    // in the signal (-100 while it does not run) and the peak of what leaves the plug-in.
    std::atomic<float> reverbLevelDb { -100.0f }, outputLevelDb { -100.0f };
    // Every block the host hands over is counted, so that the editor's meters can tell when the
    // host has stopped calling (a stopped transport) and fall to rest.
    veltrane::platform::BlockActivity blockActivity;
    double currentSampleRate = 44100.0;
    std::atomic<int> blockCounter { 0 };
    std::atomic<int> savedEditorWidth { 0 }, savedEditorHeight { 0 }, savedMiniMode { 0 };
    std::atomic<int> stateLoads { 0 };   // counts state loads, a host's and a preset's

    std::atomic<float> currentTempo { 70.0f };
    std::atomic<TempoSource> tempoSource { TempoSource::host };
    std::atomic<bool> tempoCommanded { false };

    juce::ThreadPool pool;
    melisorn::OutsideIoJobs outsideIo { "Melisorn read" };
    std::unique_ptr<melisorn::MelisornServices> services;
    std::atomic<int> pendingMuteSamples { 0 };

    std::atomic<int> statusType { 0 };

private:
    /** setStateInformation's steps; returns the defaults the state's parameter values were saved with. */
    VocalStateApply::SavedDefaults loadState (const void* data, int sizeInBytes);

    void processChain (juce::AudioBuffer<float>& buffer, bool beatAlive, const veltrane::LinkClient::BeatClock& beatClock,
                       double tempo, int blockNumber);
    void runBeatGate (juce::AudioBuffer<float>& buffer, double tempo);
    void runStereoEffects (juce::AudioBuffer<float>& buffer, bool beatAlive, const veltrane::LinkClient::BeatClock& beatClock,
                           double tempo);
    void publishToLink (int blockNumber);
    double chooseTempo (bool beatAlive, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void synchroniseBeatGate (bool beatAlive, const veltrane::LinkClient::BeatClock& beatClock, double tempo,
                              const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    void restartLinkInBackground();

    void storeStatus (int type, const juce::String& text, int number, const juce::String& suffix);

    juce::SpinLock statusLock;
    juce::String statusText;
    int statusMessage = 0;    // the language message behind statusText, 0 for a text of its own
    juce::String statusSuffix;
    int preparedStatusType = 0;
    juce::String preparedStatusText;

    MessageThreadHandOff handOff { aliveFlag, "veltrane-wake-v" };
    int preparedStatusAction = -1;
    int linkRestartAction = -1;
    std::atomic<bool> linkRestartRunning { false };

    // Audio-thread scratch, sized in prepareToPlay.
    int preparedBlockSize = 0;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer reverbMidi;

    /** Looks up the layout index of an ID without allocating; -1 for an unknown one. */
    static int indexOfParameter (const juce::String& parameterID) noexcept;
    float plainValue (VocalParameterIds::Index index) const;

    std::array<juce::RangedAudioParameter*, VocalParameterIds::count> parameterHandles {};

    //==============================================================================
    // Analysis, match and live recording. Worker jobs of `pool` compute on their own copies with
    // their own analysers and hand every result to the message thread, which alone assigns the
    // analysis slots below. (OrbelinAnalysisJobs.cpp, OrbelinMatch.cpp, OrbelinRecording.cpp)
public:
    void loadSourceFile (const juce::String& path);
    void loadReferenceFile (const juce::String& path);
    void setReferenceProfile (const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats);
    bool loadBuiltInProfile (bool male);
    bool loadBuiltInProfileForVoiceType (melisorn::VoiceType voiceType);

    void computeMatch();
    void resetMatch();
    void releaseAnalysisBuffers();
    /** Fetches a reverb preset in the background and applies it (the embedded copy when the
        service cannot supply it). */
    void loadReverbPreset (const juce::String& presetName);
    /** Message thread: told when each reverb preset request has ended (installed by the editor). */
    std::function<void (const juce::String& presetName, ReverbPresetDownloader::Outcome)> reverbPresetFinishedCallback;

    void armRecording();
    void stopRecording();
    void finishRecording();
    /** Audio thread: the unprocessed input of one block while armed or recording. */
    void captureRecording (const juce::AudioBuffer<float>& input) noexcept;
    float getRecordingSecondsLeft() const noexcept;
    float getRecordingProgress() const noexcept;

    melisorn::BandProfile referenceProfile, sourceProfile, compressedSourceProfile;
    melisorn::DynamicsStats referenceStats, sourceStats;
    juce::String referenceFilePath, sourceFilePath;
    std::atomic<int> detectedVoiceType { melisorn::undetermined };
    std::atomic<float> voiceTypeConfidence { 0.0f };
    /** While a chosen vocal is being copied for its analysis, the share done (0..1); else -1. */
    std::atomic<float> sourcePreparation { -1.0f };

    /** What follows the language's "could not load" message for a vocal file with more channels
        at a higher rate than the analyses take: its channels and rate, in numbers, which read the
        same in every language. */
    static juce::String tooLargeToAnalyseDetail (int channels, double sampleRate);

private:
    struct MatchRequest;
    bool startMatch (bool reportTakeWhenApplied);
    void installMatchCurve (const MatchRequest& request, const melisorn::BandProfile& compressedProfile,
                            const melisorn::MatchCurve& curve);
    void applyMatchOutcome (const melisorn::MatchRenderOutcome& outcome, const MatchRequest& request);
    void clearChainStateForMatch();
    /** Message thread: whether a match's step may still act, i.e. no take was armed, no reset
        made and no newer match started since the match began. */
    bool isCurrentMatch (const MatchRequest& request) const noexcept;

    void reportSourceAnalysed (int generation, int load, const std::shared_ptr<const melisorn::SharedTempFile>& copy,
                               const juce::String& displayName, const melisorn::BandProfile& profile,
                               const melisorn::DynamicsStats& stats);
    /** Message thread: the copy of a chosen vocal has ended, one way or another; the analysis of a
        copy goes on on the pool. */
    void continueSourceAnalysis (int load, const juce::File& copyFile, const juce::String& displayName,
                                 const melisorn::AnalysedAudioCopyResult& result);
    /** Message thread: a chosen vocal that could not be copied for its analysis. */
    void reportSourceRefused (const melisorn::AnalysedAudioCopyResult& result);
    /** The vocal file the match reads; `copy` holds it when it is a temporary copy of ours, which
        goes once neither this slot nor a match still reading it needs it. */
    void setSourceFile (const juce::String& path, std::shared_ptr<const melisorn::SharedTempFile> copy = {});
    void onReferenceAnalysed (const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats);
    void reportRecordingAnalysed (int generation, const juce::String& takePath,
                                  const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats);
    /** Worker: hands the detected voice type to the message thread, which publishes it and loads
        its built-in reference, and waits for that at most 2000 ms. Nothing is published once a
        newer source has begun (a take armed since `generation`, or a vocal chosen since `load`
        when the source is a chosen file). */
    void requestBuiltInReference (int voiceType, float confidence, int generation, std::optional<int> load);
    void deliverRecordingEvents();

    // Arming a take starts a new source: results of analyses started before it are dropped.
    int sourceGeneration = 0;
    // Each chosen vocal counts up: the copy and the analysis of an earlier one stop or are dropped.
    std::atomic<int> sourceLoads { 0 };
    std::shared_ptr<const melisorn::SharedTempFile> sourceCopy;
    // The copy of the vocal chosen last while it is being made.
    std::shared_ptr<const melisorn::SharedTempFile> pendingSourceCopy;
    // Each match counts up; a reset counts up too, so a match still in flight is dropped.
    int matchGeneration = 0;
    melisorn::TakeRecorder takeRecorder { { recordArmed, recording, chainSuspended, recordBelowThreshold,
                                            recordBuffer, recordedSamples } };
    // Registered with the hand-off before any block can run (handOff is declared above).
    int recordingEventsAction = handOff.addAction ([this] { deliverRecordingEvents(); });
    std::unique_ptr<ReverbPresetDownloader> reverbPresets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelinProcessor)
};
