// Live recording on the processor: arming, the audio thread's capture, stopping, writing the take
// and analysing it on the pool, the report that matches it, and the recording-state file that an
// outside controller follows. The audio thread only captures and raises events; everything else
// (state file, status, finishing) happens on the message thread.
#include "OrbelinProcessor.h"

#include "vocal/analysis/AnalysisProfile.h"
#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/analysis/RecordStateFile.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/processor/language/LanguageTable.h"

namespace
{
constexpr int finishMuteSamples = 2048;
const char* const takeName = "Live Recording";

/** The band profile and statistics of a take held in memory. */
struct TakeAnalysis
{
    melisorn::BandProfile profile;
    melisorn::DynamicsStats stats;
};

TakeAnalysis analyseTake (const std::vector<float>& samples, double sampleRate)
{
    TakeAnalysis analysis;
    const auto count = (int) samples.size();
    auto* data = const_cast<float*> (samples.data());
    const juce::AudioBuffer<float> take (&data, 1, count);

    melisorn::ProfileAnalyser analyser;
    if (count >= melisorn::ProfileAnalyser::fftSize)
    {
        auto profile = analyser.computeBandProfile (take, sampleRate, takeName);

        // A band too narrow for the transform's bins at this rate holds no measurement: it keeps
        // the level of a profile without analysis.
        const auto binWidth = (float) sampleRate / (float) melisorn::ProfileAnalyser::fftSize;
        const auto ratio = melisorn::graphicBandEdgeRatio();
        for (int band = 0; band < melisorn::numGraphicBands; ++band)
        {
            const auto centre = melisorn::graphicBandCentres[(size_t) band];
            const auto low = std::max (1, (int) std::ceil (centre / ratio / binWidth));
            const auto high = std::min (2047, (int) std::floor (centre * ratio / binWidth));
            if (low > high)
                profile.levels[(size_t) band] = -60.0f;
        }

        analysis.profile = profile;
    }

    analysis.stats = melisorn::analyseDynamics (take, sampleRate, analysis.profile.valid ? &analyser.averagedSpectrum() : nullptr);
    // A take has no low-cut measurement.
    analysis.stats.lowCutHz = 0.0f;
    analysis.stats.lowBandActive = false;
    return analysis;
}
} // namespace

//==============================================================================
void OrbelinProcessor::armRecording()
{
    releaseAnalysisBuffers();
    resetMatch();

    sourceProfile = {};
    sourceStats = {};
    setSourceFile ({});
    ++sourceGeneration;

    if (! takeRecorder.arm (recordLimitSamples))
    {
        setStatusMessage (0, 18);
        melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
        return;
    }

    setStatusMessage (6, 14);
    melisorn::writeRecordStateFile (melisorn::RecordingState::waiting);
}

void OrbelinProcessor::captureRecording (const juce::AudioBuffer<float>& input) noexcept
{
    const auto event = takeRecorder.capture (input.getArrayOfReadPointers(), input.getNumChannels(), input.getNumSamples(),
                                             inputPeakDb.load(), recordLimitSamples);
    if (event != melisorn::TakeRecorder::noEvent)
        handOff.post (recordingEventsAction);
}

void OrbelinProcessor::deliverRecordingEvents()
{
    const auto events = takeRecorder.takeEvents();

    if ((events & melisorn::TakeRecorder::takeStarted) != 0)
    {
        setStatusMessage (5, 16, " " + juce::String ((int) melisorn::TakeRecorder::takeSeconds) + "s");
        melisorn::writeRecordStateFile (melisorn::RecordingState::recording);
    }

    if ((events & melisorn::TakeRecorder::limitReached) != 0)
        finishRecording();
}

void OrbelinProcessor::stopRecording()
{
    switch (takeRecorder.stop (currentSampleRate))
    {
        case melisorn::TakeRecorder::StopOutcome::nothing:
            return;

        case melisorn::TakeRecorder::StopOutcome::finish:
            finishRecording();
            return;

        case melisorn::TakeRecorder::StopOutcome::cancel:
            melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
            setStatusMessage (3, 15);
            return;
    }
}

void OrbelinProcessor::finishRecording()
{
    // One finish per take: a stop and the limit arriving together must not finish twice.
    if (! aliveFlag->load() || ! takeRecorder.hasOpenTake())
        return;

    melisorn::writeRecordStateFile (melisorn::RecordingState::finishing);
    pendingMuteSamples.store (finishMuteSamples);
    clearChainStateForMatch();

    setStatusMessage (2, 17);

    // Waits for a capture still inside the buffer, then takes the samples and the buffer with them.
    auto samples = std::make_shared<std::vector<float>> (takeRecorder.claimTake());
    if (samples->empty())
    {
        setStatusMessage (0, 18);
        melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
        return;
    }

    const auto rate = currentSampleRate;
    juce::String takePath;
    const auto file = melisorn::TempFileManager::getInstance().makeWavPath ("rec", ".wav", this);
    if (file != juce::File())
    {
        auto* data = samples->data();
        const juce::AudioBuffer<float> take (&data, 1, (int) samples->size());
        if (melisorn::TempFileManager::writeWav (file, take, rate))
            takePath = file.getFullPathName();
    }
    setSourceFile (takePath);

    pool.addJob ([this, alive = aliveFlag, samples, rate, takePath, generation = sourceGeneration]
    {
        if (! alive->load())
            return;

        const auto count = (int) samples->size();
        int voiceType = melisorn::undetermined;
        float confidence = 0.0f;
        if (count >= (int) (rate * 0.5))
        {
            melisorn::VoiceTypeDetector detector;
            auto* data = samples->data();
            const juce::AudioBuffer<float> take (&data, 1, count);
            voiceType = (int) detector.analyseBuffer (take, rate);
            confidence = detector.getConfidence();
        }
        if (! alive->load())
            return;

        requestBuiltInReference (voiceType, confidence, generation, std::nullopt);

        if (! alive->load())
            return;

        const auto analysis = analyseTake (*samples, rate);

        if (analysis.profile.valid && analysis.stats.valid)
        {
            melisorn::AnalysisProfile record;
            record.name = takeName;
            record.sampleRate = rate;
            record.sampleCount = count;
            record.setAnalysis (analysis.profile, analysis.stats);
            juce::File written;
            melisorn::TempFileManager::getInstance().saveProfile (record, written);
        }

        if (! alive->load())
            return;

        juce::MessageManager::callAsync ([this, alive, generation, takePath, analysis]
        {
            if (alive->load())
                reportRecordingAnalysed (generation, takePath, analysis.profile, analysis.stats);
        });
    });
}

void OrbelinProcessor::reportRecordingAnalysed (int generation, const juce::String& takePath,
                                                const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats)
{
    // A take armed since then owns the slots; this result is no longer wanted.
    if (generation != sourceGeneration)
        return;

    sourceProfile = profile;
    sourceStats = stats;
    setSourceFile (takePath);

    if (! sourceProfile.valid)
    {
        setStatusMessage (0, 18);
    }
    else if (referenceProfile.valid)
    {
        // The editor hears about the take once the match has been applied.
        if (startMatch (true))
            return;

        setStatusMessage (0, 18);
    }
    else
    {
        setStatusMessage (3, 3);
    }

    if (takeReportedCallback)
        takeReportedCallback();
}

float OrbelinProcessor::getRecordingSecondsLeft() const noexcept
{
    if (! recording.load() || ! (currentSampleRate > 0.0))
        return (float) melisorn::TakeRecorder::takeSeconds;

    return (float) melisorn::TakeRecorder::takeSeconds - (float) recordedSamples.load() / (float) currentSampleRate;
}

float OrbelinProcessor::getRecordingProgress() const noexcept
{
    if (! recording.load() || recordLimitSamples <= 0)
        return 0.0f;

    return (float) recordedSamples.load() / (float) recordLimitSamples;
}
