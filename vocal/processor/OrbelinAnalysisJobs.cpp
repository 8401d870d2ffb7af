// Analysis of dropped vocals and reference files on the processor's pool, the built-in reference
// chosen by voice type, and the message-thread reports that store the results and start the
// match. Workers never write the processor's analysis slots: each job analyses with its own
// analysers and posts what it found; the report, on the message thread, assigns it.
#include "OrbelinProcessor.h"

#include "vocal/analysis/AnalysisProfile.h"
#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/analysis/ReferencePreset.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/analysis/VocalFileAnalysis.h"
#include "vocal/processor/language/EmbeddedResources.h"
#include "vocal/processor/language/LanguageTable.h"

namespace
{
constexpr int builtInRequestTimeoutMs = 2000;
constexpr int builtInRequestSliceMs = 20;

juce::File existingFileOrNone (const juce::String& path)
{
    // Only absolute paths are taken: a relative one would be resolved against whatever the host's
    // working folder happens to be.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    return file.existsAsFile() ? file : juce::File();
}
} // namespace

//==============================================================================
juce::String OrbelinProcessor::tooLargeToAnalyseDetail (int channels, double sampleRate)
{
    auto kilohertz = juce::String (sampleRate / 1000.0, 2);
    if (kilohertz.containsChar ('.'))
        kilohertz = kilohertz.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return " (" + juce::String (channels) + " ch, " + kilohertz + " kHz)";
}

void OrbelinProcessor::setSourceFile (const juce::String& path, std::shared_ptr<const melisorn::SharedTempFile> copy)
{
    sourceFilePath = path;
    sourceCopy = std::move (copy);
}

void OrbelinProcessor::loadSourceFile (const juce::String& path)
{
    const auto source = existingFileOrNone (path);
    if (source == juce::File())
    {
        setStatusMessage (0, 6);
        return;
    }

    setStatusMessage (2, 5);
    const auto displayName = source.getFileNameWithoutExtension();

    // Not the whole file: what the analyses and the match read of it (its first 120 s), decoded
    // into a WAV copy, so that a long file neither holds the message thread nor leaves its whole
    // size in the temporary folder. The copy goes when no one needs it.
    const auto copyPath = melisorn::TempFileManager::getInstance().makeWavPath ("src", ".wav", this);
    if (copyPath == juce::File())
    {
        setStatusMessage (0, 6);
        return;
    }
    pendingSourceCopy = std::make_shared<const melisorn::SharedTempFile> (copyPath);
    const int load = ++sourceLoads;
    sourcePreparation.store (0.0f);

    // Reading the chosen file may wait on the outside for good (a network mount that stopped
    // answering), so it runs where closing never waits for it; the analyses of the copy, which
    // read only our own file, run on the pool.
    outsideIo.start ([this, source, copyPath, displayName, load] (const melisorn::OutsideIoJobs::Job& job)
    {
        const auto result = melisorn::copyAnalysedAudio (source, copyPath, {}, [this, &job, load] (float done)
        {
            bool current = false;
            job.whileOwned ([&]
            {
                current = sourceLoads.load() == load;
                if (current)
                    sourcePreparation.store (done);
            });
            return current;
        });

        if (result.outcome == melisorn::AnalysedAudioCopy::abandoned)
            return;

        const bool handedOver = job.whileOwned ([&]
        {
            juce::MessageManager::callAsync ([this, alive = aliveFlag, load, copyPath, displayName, result]
            {
                if (alive->load())
                    continueSourceAnalysis (load, copyPath, displayName, result);
            });
        });

        // The instance went while the copy was finished: nobody else will delete it.
        if (! handedOver)
            copyPath.deleteFile();
    });
}

void OrbelinProcessor::continueSourceAnalysis (int load, const juce::File& copyFile, const juce::String& displayName,
                                               const melisorn::AnalysedAudioCopyResult& result)
{
    // A vocal chosen since then has the slots (and its own copy); this copy may have been finished
    // after its holder let go of it.
    if (load != sourceLoads.load())
    {
        copyFile.deleteFile();
        return;
    }

    sourcePreparation.store (-1.0f);
    auto copy = std::move (pendingSourceCopy);
    if (result.outcome != melisorn::AnalysedAudioCopy::copied || copy == nullptr)
    {
        reportSourceRefused (result);
        return;
    }

    pool.addJob ([this, alive = aliveFlag, copy, load, displayName, generation = sourceGeneration]
    {
        const auto latest = [this, &alive, load] { return alive->load() && sourceLoads.load() == load; };

        // A vocal chosen since then takes over: this one's voice type and reference would only
        // disturb it.
        if (! latest())
            return;

        const auto& copyFile = copy->getFile();
        melisorn::VoiceTypeDetector detector;
        const auto voiceType = (int) detector.analyseFile (copyFile);

        if (! latest())
            return;

        requestBuiltInReference (voiceType, detector.getConfidence(), generation, load);

        if (! latest())
            return;

        melisorn::ProfileAnalyser analyser;
        const auto analysis = melisorn::analyseVocalFile (copyFile, analyser);
        const auto& profile = analysis.profile;
        const auto& stats = analysis.stats;

        if (profile.valid && stats.valid)
        {
            melisorn::AnalysisProfile record;
            record.name = displayName;
            record.sampleRate = 44100.0;
            record.sampleCount = 0;
            record.setAnalysis (profile, stats);
            juce::File written;
            melisorn::TempFileManager::getInstance().saveProfile (record, written);
        }

        if (! latest())
            return;

        juce::MessageManager::callAsync ([this, alive, generation, load, copy, displayName, profile, stats]
        {
            if (alive->load())
                reportSourceAnalysed (generation, load, copy, displayName, profile, stats);
        });
    });
}

void OrbelinProcessor::reportSourceRefused (const melisorn::AnalysedAudioCopyResult& result)
{
    if (result.outcome == melisorn::AnalysedAudioCopy::unreadable)
        setStatusMessage (0, 4);
    else if (result.outcome == melisorn::AnalysedAudioCopy::tooLarge)
        setStatusMessage (0, 6, tooLargeToAnalyseDetail (result.channels, result.sampleRate));
    else
        setStatusMessage (0, 6);

    if (statusCallback)
        statusCallback();
}

void OrbelinProcessor::requestBuiltInReference (int voiceType, float confidence, int generation, std::optional<int> load)
{
    auto answered = std::make_shared<juce::WaitableEvent> (true);
    auto outcome = std::make_shared<std::atomic<bool>> (false);

    juce::MessageManager::callAsync ([this, alive = aliveFlag, voiceType, confidence, generation, load, answered, outcome]
    {
        // A take armed or a vocal chosen since then is not this job's business any more: its
        // voice type would overwrite the newer source's, which may have been published already.
        if (alive->load() && generation == sourceGeneration && (! load.has_value() || *load == sourceLoads.load()))
        {
            detectedVoiceType.store (voiceType);
            voiceTypeConfidence.store (confidence);
            loadBuiltInProfileForVoiceType ((melisorn::VoiceType) voiceType);
            outcome->store (referenceProfile.valid);
        }
        answered->signal();
    });

    // The request runs before this job's report in any case (messages keep their order); the
    // wait only lets the report find the new reference in place. It ends early when the instance
    // closes: the message thread is then busy closing it and will not answer.
    for (int waited = 0; waited < builtInRequestTimeoutMs && aliveFlag->load(); waited += builtInRequestSliceMs)
        if (answered->wait (builtInRequestSliceMs))
            break;
}

void OrbelinProcessor::reportSourceAnalysed (int generation, int load, const std::shared_ptr<const melisorn::SharedTempFile>& copy,
                                             const juce::String& displayName, const melisorn::BandProfile& profile,
                                             const melisorn::DynamicsStats& stats)
{
    // A take armed since this job started owns the source slots now, and a vocal chosen since
    // then will report itself (its copy goes with the last holder of it).
    if (generation != sourceGeneration || load != sourceLoads.load())
        return;

    compressedSourceProfile = {};
    sourceProfile = profile;
    sourceStats = stats;
    // The match re-reads the file this profile came from; a copy that gave no profile is of no
    // further use.
    if (profile.valid)
        setSourceFile (copy->getFile().getFullPathName(), copy);
    else
        setSourceFile ({});

    if (! sourceProfile.valid)
    {
        setStatusMessage (0, 8);
    }
    else
    {
        sourceProfile.name = displayName;

        if (referenceProfile.valid)
        {
            // "Completed" comes with the applied result of the match; statistics that cannot be
            // matched are a failure, not a completion.
            if (! startMatch (false))
                setStatusMessage (0, 8);
        }
        else
        {
            setStatusMessage (3, 3);
        }
    }

    if (statusCallback)
        statusCallback();
}

//==============================================================================
void OrbelinProcessor::loadReferenceFile (const juce::String& path)
{
    const auto reference = existingFileOrNone (path);
    if (reference == juce::File())
        return;

    referenceFilePath = path;
    setStatusMessage (1, 2);

    // The reference is a file of the user's choosing too: read where closing never waits for it.
    outsideIo.start ([this, reference] (const melisorn::OutsideIoJobs::Job& job)
    {
        if (job.isAbandoned())
            return;

        melisorn::ProfileAnalyser analyser;
        const auto analysis = melisorn::analyseVocalFile (reference, analyser);

        job.whileOwned ([&]
        {
            juce::MessageManager::callAsync ([this, alive = aliveFlag, profile = analysis.profile, stats = analysis.stats]
            {
                if (alive->load())
                    onReferenceAnalysed (profile, stats);
            });
        });
    });
}

void OrbelinProcessor::onReferenceAnalysed (const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats)
{
    referenceProfile = profile;
    referenceStats = stats;

    if (! referenceProfile.valid)
    {
        setStatusMessage (0, 4);
        return;
    }

    if (sourceProfile.valid)
    {
        setStatusMessage (3, 3);
        return;
    }

    auto notice = "Reference: " + referenceProfile.name;
    if (referenceStats.valid)
        notice << " (Soft: " << juce::String (referenceStats.p10, 1) << "dB)";
    setStatus (0, notice);
}

void OrbelinProcessor::setReferenceProfile (const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats)
{
    referenceProfile = profile;
    referenceStats = stats;

    if (statusCallback)
    {
        juce::MessageManager::callAsync ([alive = aliveFlag, callback = statusCallback]
        {
            if (alive->load() && callback)
                callback();
        });
    }
}

bool OrbelinProcessor::loadBuiltInProfile (bool male)
{
    int size = 0;
    const auto* data = getNamedResource (male ? "Giong_Nam_vstpreset" : "Giong_Nu_vstpreset", size);
    if (data == nullptr || size < 1)
        return false;

    const juce::MemoryBlock block (data, (size_t) size);
    melisorn::ReferencePreset preset;
    if (! melisorn::readPresetBinary (block, preset))
        return false;

    melisorn::BandProfile profile;
    profile.levels = preset.levels;
    profile.overallLevel = preset.overallLevel;
    profile.valid = preset.bandValid;
    profile.name = preset.name;

    setReferenceProfile (profile, preset.toDynamicsStats());
    telemetry.trackPresetUsage ("binary:" + preset.name);
    return true;
}

bool OrbelinProcessor::loadBuiltInProfileForVoiceType (melisorn::VoiceType voiceType)
{
    return loadBuiltInProfile (voiceType != melisorn::female);
}
