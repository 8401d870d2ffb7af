// The Tessarel plug-in's audio processor (see TessarelProcessor.h).
#include "beat/TessarelProcessor.h"

#include "beat/BlockGains.h"
#include "beat/TessarelParameterIds.h"
#include "beat/editor/TessarelEditor.h"
#include "platform/StoredParameterValues.h"
#include "platform/XmlInputGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ids = TessarelParameterIds;

namespace
{
// Link reads and beat publication each happen once per this many blocks, each with its own
// counter. At 512 samples and 48 kHz that is about every 43 ms (4 × 512 / 48000).
constexpr int linkEveryBlocks = 4;
// Vocal band levels count as fresh only while the vocal heartbeat is at most this many
// milliseconds old. Older ones make readVocalBandLevels lower the keys instead.
constexpr int64_t vocalBandsFreshMs = 100;
// The limiter's requested gain is used only while its heartbeat is younger than this. Past that
// age, the gain fades toward 0 dB.
constexpr int64_t limiterFreshMs = 500;
// The lowest vocal band key. Keys start here, and return here when the link is closed or a level
// is not finite. It is also the bottom of the stale decay.
constexpr float keyFloorDb = -60.0f;
// The block size the ducker is told at most (it works in short stretches of any block).
constexpr int maxScratchBlock = 8192;

// Levels of -100 dB and below give exactly zero instead of a tiny power. Otherwise 10^(dB/20): -6
// dB gives about 0.501, and 0 dB gives exactly 1, which lets callers skip unity gains.
float decibelsToGainOrZero (float db)
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// A boolean parameter's raw value is 0 or 1, so the midpoint splits off from on. A relaxed load is
// enough because each value is read on its own.
bool isOn (const std::atomic<float>* value)
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

float valueOf (const std::atomic<float>* value)
{
    return value->load (std::memory_order_relaxed);
}
} // namespace

// Every parameter the processor reads through its handles is built here with ParameterID version
// 1. The ranges and defaults are what the host shows and what a restored state is checked against.
juce::AudioProcessorValueTreeState::ParameterLayout TessarelProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const juce::String& name, float min, float max, float step, float def)
    {
        layout.add (std::make_unique<Float> (juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (min, max, step), def));
    };
    auto addBool = [&layout] (const char* id, const juce::String& name, bool def)
    {
        layout.add (std::make_unique<Bool> (juce::ParameterID { id, 1 }, name, def));
    };

    addBool (ids::duckerEnabled, "Ducker Enabled", true);
    addFloat (ids::duckAmount, "Duck Amount", 0.0f, 18.0f, 0.1f, 2.0f);
    addFloat (ids::duckThreshold, "Duck Threshold", -60.0f, 0.0f, 0.1f, -36.0f);
    addFloat (ids::duckRatio, "Duck Ratio", 1.0f, 10.0f, 0.1f, 4.0f);
    addFloat (ids::duckAttack, "Duck Attack", 1.0f, 100.0f, 1.0f, 10.0f);
    addFloat (ids::duckRelease, "Duck Release", 10.0f, 500.0f, 1.0f, 50.0f);

    // One default depth in dB per ducker band, in the order of ids::bandNames.
    const float depthDefaults[BandDucker::numBands] = { 6.0f, 7.0f, 8.0f, 7.0f, 5.0f };
    for (int band = 0; band < BandDucker::numBands; ++band)
    {
        const juce::String bandName (ids::bandNames[band]);
        addFloat (ids::bandDuck[band], bandName + " Duck", 0.0f, 18.0f, 0.1f, depthDefaults[band]);
        addBool (ids::bandEnabled[band], bandName + " Enabled", true);
    }

    addBool (ids::imagerEnabled, "Imager Enabled", true);
    addBool (ids::imagerAuto, "Auto Width", true);
    addFloat (ids::imagerWidth, "Stereo Width", 0.0f, 200.0f, 1.0f, 130.0f);
    addFloat (ids::imagerMaxWidth, "Max Auto Width", 100.0f, 200.0f, 1.0f, 175.0f);
    addFloat (ids::imagerMinWidth, "Min Auto Width", 50.0f, 100.0f, 1.0f, 90.0f);
    addFloat (ids::imagerThreshold, "Center Threshold", 0.0f, 12.0f, 0.1f, 3.0f);
    addBool (ids::bassMonoEnabled, "Bass Mono", true);
    addFloat (ids::bassMonoFreq, "Bass Mono Freq", 50.0f, 400.0f, 1.0f, 200.0f);
    // The choice index order is auto detect, from DAW, manual. The raw value read later is this
    // index (0, 1 or 2), not a 0..1 fraction.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::tempoMode, 1 }, "Tempo Mode",
                                                              juce::StringArray { "Auto Detect", "From DAW", "Manual" }, 0));
    addFloat (ids::manualBpm, "Manual BPM", 60.0f, 200.0f, 0.1f, 120.0f);
    addBool (ids::bypass, "Bypass", false);
    addFloat (ids::outputGain, "Output Gain", -24.0f, 12.0f, 0.1f, 0.0f);
    addBool (ids::autoGainEnabled, "Auto Gain", true);
    return layout;
}

TessarelProcessor::TessarelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ids::stateType, createParameterLayout())
{
    // Every key starts at the floor, so a ducker run before the first link read sees no vocal.
    for (auto& key : vocalBandKeys)
        key.store (keyFloorDb);

    // Each handle is looked up once here. A misspelt ID trips the assertion in debug builds.
    auto raw = [this] (const char* id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    handles.duckerEnabled = raw (ids::duckerEnabled);
    handles.duckAmount = raw (ids::duckAmount);
    handles.duckThreshold = raw (ids::duckThreshold);
    handles.duckRatio = raw (ids::duckRatio);
    handles.duckAttack = raw (ids::duckAttack);
    handles.duckRelease = raw (ids::duckRelease);
    for (int band = 0; band < BandDucker::numBands; ++band)
    {
        handles.bandDuck[(size_t) band] = raw (ids::bandDuck[band]);
        handles.bandEnabled[(size_t) band] = raw (ids::bandEnabled[band]);
    }
    handles.imagerEnabled = raw (ids::imagerEnabled);
    handles.imagerAuto = raw (ids::imagerAuto);
    handles.imagerWidth = raw (ids::imagerWidth);
    handles.imagerMaxWidth = raw (ids::imagerMaxWidth);
    handles.imagerMinWidth = raw (ids::imagerMinWidth);
    handles.imagerThreshold = raw (ids::imagerThreshold);
    handles.tempoMode = raw (ids::tempoMode);
    handles.manualBpm = raw (ids::manualBpm);
    handles.bypass = raw (ids::bypass);
    handles.outputGain = raw (ids::outputGain);
    handles.autoGainEnabled = raw (ids::autoGainEnabled);
    // The full parameter objects are kept for writes the host must hear of: tempo mode changes
    // from vocal commands, and the bypass reported through getBypassParameter.
    handles.tempoModeParameter = parameters.getParameter (ids::tempoMode);
    handles.bypassParameter = parameters.getParameter (ids::bypass);

    // Only ten IDs are listened to. Other values read in updateDspSettings reach the DSP objects
    // at the next refresh, which one of these, prepareToPlay or setStateInformation triggers.
    registerParameterListeners();
}

// prepared is cleared first, so a processBlock that checks it returns at its top instead of using
// the link or the ducker's buffers.
TessarelProcessor::~TessarelProcessor()
{
    prepared = false;
    linkClient.stop();
    bandDucker.releaseBuffers();
}

void TessarelProcessor::registerParameterListeners()
{
    for (auto* id : { ids::duckerEnabled, ids::duckAmount, ids::duckThreshold, ids::imagerEnabled, ids::imagerAuto,
                      ids::imagerWidth, ids::tempoMode, ids::manualBpm, ids::bypass, ids::autoGainEnabled })
        parameters.addParameterListener (id, this);
}

// The host's bypass control is the same Bypass parameter that updateDspSettings mirrors into
// bypassOn.
juce::AudioProcessorParameter* TessarelProcessor::getBypassParameter() const
{
    return handles.bypassParameter;
}

juce::AudioProcessorEditor* TessarelProcessor::createEditor()
{
    return new TessarelEditor (*this);
}

// The link must be open and the vocal side must report alive. This gates the ducker, the command
// handling and the editor's connection light.
bool TessarelProcessor::isVocalConnected() const noexcept
{
    return linkClient.isOpen() && linkClient.isVocalPluginAlive();
}

// This runs on whichever thread changed the parameter. autoGainOn is stored at once so the status
// text follows immediately; everything else waits for the audio thread. Before preparation no flag
// is set, because prepareToPlay applies the settings itself.
void TessarelProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ids::autoGainEnabled)
        autoGainOn = newValue > 0.5f;

    // Whatever thread changed the parameter, the DSP objects are rewritten by the audio thread.
    if (prepared)
        settingsPending = true;
}

// Copies the parameter values into the ducker, imager and tempo detector, then mirrors the on/off
// switches into atomics read by processBlock and the editor. It runs only from prepareToPlay or at
// the start of a block.
void TessarelProcessor::updateDspSettings()
{
    if (! prepared)
        return;

    BandDucker::Settings duck;
    duck.enabled = isOn (handles.duckerEnabled);
    duck.amount = valueOf (handles.duckAmount);
    duck.threshold = valueOf (handles.duckThreshold);
    duck.ratio = valueOf (handles.duckRatio);
    duck.attackMs = valueOf (handles.duckAttack);
    duck.releaseMs = valueOf (handles.duckRelease);
    for (size_t band = 0; band < (size_t) BandDucker::numBands; ++band)
    {
        duck.bandDepth[band] = valueOf (handles.bandDuck[band]);
        duck.bandEnabled[band] = isOn (handles.bandEnabled[band]);
    }
    bandDucker.setSettings (duck);

    StereoImager::Settings image;
    image.enabled = isOn (handles.imagerEnabled);
    image.autoWidth = isOn (handles.imagerAuto);
    image.manualWidth = valueOf (handles.imagerWidth);
    image.maxWidth = valueOf (handles.imagerMaxWidth);
    image.minWidth = valueOf (handles.imagerMinWidth);
    image.threshold = valueOf (handles.imagerThreshold);
    stereoImager.setSettings (image);

    // The raw value is rounded and clamped, so even an odd 2.6 becomes 3, then 2 (manual).
    const int mode = juce::jlimit (0, 2, (int) std::lround (valueOf (handles.tempoMode)));
    tempoDetector.mode = mode;
    if (mode == TempoDetector::autoDetect)
    {
        // Each refresh in auto mode restarts detection, including one caused by an unrelated
        // listened parameter such as the duck amount.
        tempoDetector.restartDetection();
    }
    else if (mode == TempoDetector::manual)
    {
        // The manual tempo is rounded to a whole BPM and held to 60..150, narrower than the
        // parameter's 60..200. For example, 172.4 becomes 150 and 99.6 becomes 100.
        const float manualBpm = valueOf (handles.manualBpm);
        if (manualBpm > 0.0f)
            tempoDetector.setClockTempo (std::clamp (std::round (manualBpm), 60.0f, 150.0f));
    }

    bypassOn = isOn (handles.bypass);
    duckerOn = duck.enabled;
    imagerOn = image.enabled;
    autoGainOn = isOn (handles.autoGainEnabled);
}

// Everything below runs while prepared is false, so a block that arrives meanwhile passes
// unprocessed.
void TessarelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared = false;

    // A sample rate that is no positive number cannot drive any filter: stay unprepared, so the
    // audio passes untouched.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return;

    // A host that reports no positive block size gets 512.
    const int blockSize = maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : 512;
    currentSampleRate = sampleRate;
    currentBlockSize = blockSize;

    tempoDetector.prepare (sampleRate, blockSize);
    bandDucker.prepare (sampleRate, std::min (blockSize, maxScratchBlock));
    stereoImager.prepare (sampleRate);

    // The processing adds no latency. The host is told so only when it holds another value.
    if (getLatencySamples() != 0)
        setLatencySamples (0);

    linkClient.start();

    // Smoothed gains restart at unity and the command memories at "none". A command still standing
    // on the link is therefore taken as new after a restart.
    limiterGainDb = 0.0f;
    limiterGainSmoothed = 1.0f;
    vocalCommandGainDb = 0.0f;
    vocalCommandGainSmoothed = 1.0f;
    lastGainCommandDb = 0.0f;
    lastTempoCommand = 0;
    lastCommandedBpm = 0.0f;
    linkReadCounter = 0;
    publishCounter = 0;
    downbeatPending = false;

    // prepared must be true before updateDspSettings, which returns early otherwise. The pending
    // flag is dropped because this call applies every setting anyway.
    prepared = true;
    settingsPending = false;
    updateDspSettings();
}

// Only marks the processor unprepared. The link stays started until destruction.
void TessarelProcessor::releaseResources()
{
    prepared = false;
}

void TessarelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Counted before the prepared check, so the editor sees host calls even while audio passes
    // unprocessed.
    blockActivity.blockArrived (buffer.getNumSamples(), currentSampleRate.load());

    if (! prepared)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples < 1 || numChannels < 1)
        return;

    // Output channels with no matching input are cleared.
    for (auto ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), numChannels); ++ch)
        buffer.clear (ch, 0, numSamples);

    // exchange reads and clears the flag in one step. A change that lands during the refresh sets
    // it again and is applied next block.
    if (settingsPending.exchange (false))
        updateDspSettings();

    // Input levels are measured before bypass is checked, so the input meters and auto gain always
    // see the incoming audio.
    computeBlockRms (buffer, numChannels, numSamples, inputLevelL, inputLevelR, inputLevelDb);

    // The buffer leaves untouched. The ducker releases over this block's length, and the output
    // meters copy the input readings.
    if (bypassOn)
    {
        outputLevelL = inputLevelL.load();
        outputLevelR = inputLevelR.load();
        outputLevelDb = inputLevelDb.load();
        bandDucker.release (numSamples);
        stereoImager.passUnchanged();
        return;
    }

    // NaN or infinite input would stay in every filter and smoother it reaches: the processed
    // path treats such samples as silence.
    for (int ch = 0; ch < numChannels; ++ch)
        blockgains::zeroNonFinite (buffer.getWritePointer (ch), numSamples);

    updateAutoGain (buffer, numChannels, numSamples);

    // The host position is fetched once per block for tempo following, beat publication and the
    // published phase rate.
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* playHead = getPlayHead())
        position = playHead->getPosition();

    updateTempo (buffer, numSamples, position);

    // Every fourth block, band levels, limiter gain and commands are read with one timestamp.
    if (++linkReadCounter >= linkEveryBlocks)
    {
        linkReadCounter = 0;
        // The sections' ages by the same clock the link judges heartbeats by.
        const auto nowMs = linkClient.heartbeatNowMs();
        readVocalBandLevels (nowMs);
        readLimiterGain (nowMs);
        applyIpcCommands();
    }

    // The ducker acts only while switched on and connected. Keys are copied first, so the whole
    // block uses one consistent set.
    if (duckerOn && isVocalConnected())
    {
        std::array<float, BandDucker::numBands> keys {};
        for (size_t band = 0; band < keys.size(); ++band)
            keys[band] = vocalBandKeys[band].load (std::memory_order_relaxed);
        bandDucker.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, keys.data());
    }
    else
    {
        bandDucker.release (numSamples);
    }

    // The limiter gain and then the command gain are applied, each smoothed across blocks, before
    // the stereo imager.
    applyLimiterGain (buffer, numChannels, numSamples);
    applyVocalCommandGain (buffer, numChannels, numSamples);

    if (imagerOn)
        stereoImager.process (buffer.getArrayOfWritePointers(), numChannels, numSamples);
    else
        stereoImager.passUnchanged();

    // Output gain is read directly each block rather than through updateDspSettings. Its -24..12
    // dB range never reaches the -100 dB cut to zero.
    const float outputGain = decibelsToGainOrZero (valueOf (handles.outputGain));
    if (outputGain != 1.0f)
        buffer.applyGain (0, numSamples, outputGain);

    // Gains above unity on samples near the top of the float range overflow: what leaves is
    // bounded to that range, and a sample that became NaN on the way leaves as silence.
    for (int ch = 0; ch < numChannels; ++ch)
        blockgains::boundToFloatRange (buffer.getWritePointer (ch), numSamples);

    // Published after the tempo update, so a downbeat from this block is held or sent now.
    publishBeatInfo (position);

    // Output levels are measured on what actually leaves, after bounding.
    computeBlockRms (buffer, numChannels, numSamples, outputLevelL, outputLevelR, outputLevelDb);
}

void TessarelProcessor::computeBlockRms (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                         std::atomic<float>& left, std::atomic<float>& right, std::atomic<float>& larger)
{
    // A mono buffer reports its single channel as both left and right. The third value is the
    // louder of the two.
    const float l = blockLevelDb (buffer.getReadPointer (0), numSamples);
    const float r = numChannels > 1 ? blockLevelDb (buffer.getReadPointer (1), numSamples) : l;
    left = l;
    right = r;
    larger = std::max (l, r);
}

void TessarelProcessor::updateAutoGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The mean of the two channel levels in dB: -20 and -10 give -15.
    const float meanLevel = (inputLevelL.load() + inputLevelR.load()) / 2.0f;
    const float gainDb = autoGain.update (meanLevel, autoGainOn);
    autoGainDb = gainDb;

    // A gain of exactly 0 dB gives exactly 1 and skips the multiply.
    const float gain = std::pow (10.0f, gainDb / 20.0f);
    if (gain != 1.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.applyGain (ch, 0, numSamples, gain);
}

void TessarelProcessor::updateTempo (juce::AudioBuffer<float>& buffer, int numSamples,
                                     const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // In DAW mode the host's tempo and beat position drive the detector's clock. A block without
    // position information changes nothing.
    if (tempoDetector.mode == TempoDetector::fromDaw)
    {
        if (! position.hasValue())
            return;

        if (auto hostBpm = position->getBpm())
        {
            // A host tempo that is no positive finite number is ignored like a missing one.
            const float folded = foldBpm ((float) *hostBpm);
            if (folded > 0.0f)
                tempoDetector.setClockTempo (folded);
            // Read back from the detector, so a rejected host tempo leaves the tempo already in
            // use.
            currentBpm = tempoDetector.bpm.load();
        }

        const auto ppq = position->getPpqPosition();
        if (ppq.hasValue() && std::isfinite (*ppq))
        {
            tempoDetector.setHostPosition (*ppq);
            currentPhase = tempoDetector.phase.load();
        }
        else
        {
            // No position this block, so no downbeat in it: the last one must not be held again.
            tempoDetector.downbeat = false;
        }
    }
    else
    {
        // The other modes analyse channel 0 only.
        tempoDetector.process (buffer.getReadPointer (0), numSamples);
        currentBpm = tempoDetector.bpm.load();
        currentPhase = tempoDetector.phase.load();
    }

    // The detector's downbeat lasts one block but is published every fourth: hold it until then.
    if (tempoDetector.downbeat)
        downbeatPending = true;
}

void TessarelProcessor::readVocalBandLevels (int64_t nowMs)
{
    // With the link closed, every key drops straight to the floor, so nothing ducks.
    if (! linkClient.isOpen())
    {
        for (auto& key : vocalBandKeys)
            key = keyFloorDb;
        return;
    }

    // Fresh means a heartbeat at most 100 ms old and the vocal side alive. A non-finite band level
    // counts as no vocal.
    if (nowMs - linkClient.getVocalHeartbeatMs() <= vocalBandsFreshMs && linkClient.getVocalAlive())
    {
        for (int band = 0; band < BandDucker::numBands; ++band)
        {
            const float level = linkClient.getVocalBandLevel (band);
            vocalBandKeys[(size_t) band] = std::isfinite (level) ? level : keyFloorDb;
        }
    }
    else
    {
        // Stale data lowers each key by 20 dB per read, down to the floor. For example, -10 dB
        // goes to -30, then -50, then -60 over three reads, about twelve blocks.
        for (auto& key : vocalBandKeys)
            key = std::max (keyFloorDb, key.load() - 20.0f);
    }
}

void TessarelProcessor::readLimiterGain (int64_t nowMs)
{
    // With the link closed, the last gain stays in place.
    if (! linkClient.isOpen())
        return;

    const float requested = linkClient.getLimiterGainDb();
    // An accepted request is clamped to ±12 dB. Otherwise the gain keeps 99.5 % per read: 6 dB
    // becomes 5.97 dB, and it halves after about 138 reads.
    if (linkClient.getLimiterAlive() && nowMs - linkClient.getLimiterHeartbeatMs() < limiterFreshMs
        && linkClient.getLimiterGainValid() && std::isfinite (requested))
        limiterGainDb = std::clamp (requested, -12.0f, 12.0f);
    else
        limiterGainDb = 0.995f * limiterGainDb.load();
}

void TessarelProcessor::setTempoModeFromCommand (int choiceIndex)
{
    // Writing through the host-notifying path fires the listener. The detector's mode therefore
    // changes at the next block's refresh, not here. Choice 1 of three becomes 0.5.
    if (auto* parameter = handles.tempoModeParameter)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) choiceIndex));
}

void TessarelProcessor::applyIpcCommands()
{
    // Commands need an open link, a connected vocal side and its alive flag.
    if (! linkClient.isOpen() || ! isVocalConnected() || ! linkClient.getVocalAlive())
        return;

    // A command that is no finite number is not acted on.
    const float gainCommand = linkClient.getBeatGainCommandDb();
    // Acted on only when the value changes. The unclamped value is remembered, so a repeated 20 dB
    // is applied once, as 12 dB.
    if (std::isfinite (gainCommand) && gainCommand != lastGainCommandDb)
    {
        vocalCommandGainDb = std::clamp (gainCommand, -24.0f, 12.0f);
        lastGainCommandDb = gainCommand;
    }

    const int command = linkClient.getTempoCommand();
    const float commandBpm = linkClient.getTempoCommandBpm();
    const bool bpmInRange = std::isfinite (commandBpm) && commandBpm >= 60.0f && commandBpm <= 150.0f;
    constexpr int followHost = (int) veltrane::TempoCommand::followHost;
    constexpr int detect = (int) veltrane::TempoCommand::detect;
    constexpr int seed = (int) veltrane::TempoCommand::seedBpm;

    // "None" clears both memories, so resending the same command later counts as new.
    if (command == (int) veltrane::TempoCommand::none)
    {
        lastTempoCommand = 0;
        lastCommandedBpm = 0.0f;
        return;
    }

    // A command is acted on once, when it first appears. An unknown value is remembered and
    // ignored.
    if (command != lastTempoCommand)
    {
        lastTempoCommand = command;

        if (command == followHost || command == detect)
        {
            // Follow-host and detect both switch the mode and drop any seed.
            setTempoModeFromCommand (command == followHost ? TempoDetector::fromDaw : TempoDetector::autoDetect);
            tempoDetector.releaseSeed();
            lastCommandedBpm = 0.0f;
            return;
        }

        if (command != seed)
            return;

        // An out-of-range seed is remembered but not applied.
        if (bpmInRange)
        {
            setTempoModeFromCommand (TempoDetector::autoDetect);
            tempoDetector.seedBpm (commandBpm);
            currentBpm = commandBpm;
            lastCommandedBpm = commandBpm;
        }
    }

    // A standing seed command reseeds only when its tempo moves by more than 0.5 BPM: 120 to 120.4
    // is ignored, 120 to 121 reseeds. The mode checked is the detector's, which follows a
    // command-driven switch only after the next refresh.
    if (command == seed && tempoDetector.mode == TempoDetector::autoDetect && tempoDetector.seeded && bpmInRange
        && std::abs (commandBpm - lastCommandedBpm) > 0.5f)
    {
        tempoDetector.releaseSeed();
        tempoDetector.seedBpm (commandBpm);
        currentBpm = commandBpm;
        lastCommandedBpm = commandBpm;
    }
}

void TessarelProcessor::applyLimiterGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The smoothed gain is carried across blocks, so a new limiter value glides in rather than
    // jumping.
    const float target = decibelsToGainOrZero (limiterGainDb.load());
    limiterGainSmoothed = blockgains::applySmoothedGain (buffer.getArrayOfWritePointers(), numChannels, numSamples,
                                                         limiterGainSmoothed, target, 0.9995f);
}

void TessarelProcessor::applyVocalCommandGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const float commandDb = vocalCommandGainDb.load();
    // Skipped once the command sits at 0 dB and the smoothing has settled at unity, which is the
    // usual state.
    if (std::abs (commandDb) < 0.01f && std::abs (vocalCommandGainSmoothed - 1.0f) < 0.0001f)
        return;

    const float target = decibelsToGainOrZero (commandDb);
    vocalCommandGainSmoothed = blockgains::applySmoothedGain (buffer.getArrayOfWritePointers(), numChannels, numSamples,
                                                              vocalCommandGainSmoothed, target, 0.999f);
}

void TessarelProcessor::publishBeatInfo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // Runs on its own counter, independent of the link reads.
    if (++publishCounter < linkEveryBlocks)
        return;
    publishCounter = 0;

    // With the link closed, a pending downbeat is dropped instead of being held.
    if (! linkClient.isOpen())
    {
        downbeatPending = false;
        return;
    }

    // All beat fields are written before the heartbeat is stamped.
    linkClient.setBeatBpm (currentBpm.load());
    linkClient.setBeatPhase (currentPhase.load());
    linkClient.setMusicLevelDb (inputLevelDb.load());
    linkClient.setBeatPhaseCorrected (tempoDetector.correctedPhase.load());
    linkClient.setBeatDownbeat (downbeatPending);
    linkClient.setBeatBarCount (tempoDetector.barCount.load());
    linkClient.setBeatPhaseRateBpm (phaseRateBpm (position));
    if (position.hasValue())
        linkClient.setBeatPlaying (position->getIsPlaying());
    // Cleared after writing, so each downbeat is published once.
    downbeatPending = false;

    linkClient.stampHeartbeat();
}

// How fast the published phase runs in wall-clock time, so that the link need not carry every
// step of it: the own clock's rate, or the host's tempo while its transport plays. 0 (peers hold
// the phase as written) when it stands still or runs faster than real time, as in an export.
float TessarelProcessor::phaseRateBpm (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) const
{
    // Offline renders publish 0, as the overview comment notes for faster-than-real-time runs.
    if (isNonRealtime())
        return 0.0f;

    // In auto and manual modes the detector's own clock rate is published.
    if (tempoDetector.mode != TempoDetector::fromDaw)
        return (float) tempoDetector.getClockRateBpm();

    // Host mode needs a playing transport with a beat position.
    if (! position.hasValue() || ! position->getIsPlaying() || ! position->getPpqPosition().hasValue())
        return 0.0f;
    const auto hostBpm = position->getBpm();
    return hostBpm.hasValue() && std::isfinite (*hostBpm) && *hostBpm > 0.0 ? (float) *hostBpm : 0.0f;
}

void TessarelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The whole parameter tree is stored as binary XML. Nothing is written if creating the XML
    // fails.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TessarelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state the framework's XML reader cannot take safely is ignored like an unreadable one.
    if (data == nullptr || sizeInBytes <= 0 || ! veltrane::platform::isBinaryXmlSafeToParse (data, (size_t) sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    // A state whose root tag is not this processor's state type is ignored, leaving every
    // parameter as it is.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A stored value that is no finite number (which would reach the parameter unclamped) or lies
    // outside its range is refused on its own: that parameter keeps its current value. Dropping
    // the entry instead would reset the parameter to its default.
    veltrane::platform::screenParameterValues (*xml, parameters);

    // Listeners fire for each changed parameter. The explicit flag below also covers values the
    // listeners do not watch.
    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    if (prepared)
        settingsPending = true;
}
