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
#include "platform/PlatformFiles.h"

namespace
{
constexpr int builtInRequestTimeoutMs = 2000;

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

    // The copy keeps the vocal's extension so that its decoder is chosen by name.
    const auto copy = melisorn::TempFileManager::getInstance().makeWavPath ("src", source.getFileExtension(), this);
    // Copied through the checked replace: the framework's copy does not check its last write.
    if (copy == juce::File() || ! veltrane::platform::copyFileAtomically (source.getFullPathName().toStdString(),
                                                                           copy.getFullPathName().toStdString()))
    {
        setStatusMessage (0, 6);
        return;
    }

    sourceFilePath = copy.getFullPathName();

    pool.addJob ([this, alive = aliveFlag, copyPath = copy.getFullPathName(), displayName, generation = sourceGeneration]
    {
        if (! alive->load())
            return;

        const juce::File copyFile (copyPath);
        int voiceType = melisorn::undetermined;
        {
            melisorn::VoiceTypeDetector detector;
            voiceType = (int) detector.analyseFile (copyFile);
            detectedVoiceType.store (voiceType);
            voiceTypeConfidence.store (detector.getConfidence());
        }

        if (! alive->load())
            return;

        requestBuiltInReference (voiceType, generation);

        if (! alive->load())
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

        if (! alive->load())
            return;

        juce::MessageManager::callAsync ([this, alive, generation, copyPath, displayName, profile, stats]
        {
            if (alive->load())
                reportSourceAnalysed (generation, copyPath, displayName, profile, stats);
        });
    });
}

void OrbelinProcessor::requestBuiltInReference (int voiceType, int generation)
{
    auto answered = std::make_shared<juce::WaitableEvent> (true);
    auto outcome = std::make_shared<std::atomic<bool>> (false);

    juce::MessageManager::callAsync ([this, alive = aliveFlag, voiceType, generation, answered, outcome]
    {
        // A take armed since then is not this job's business any more.
        if (alive->load() && generation == sourceGeneration)
        {
            loadBuiltInProfileForVoiceType ((melisorn::VoiceType) voiceType);
            outcome->store (referenceProfile.valid);
        }
        answered->signal();
    });

    // The request runs before this job's report in any case (messages keep their order); the
    // wait only lets the report find the new reference in place.
    answered->wait (builtInRequestTimeoutMs);
}

void OrbelinProcessor::reportSourceAnalysed (int generation, const juce::String& copyPath, const juce::String& displayName,
                                             const melisorn::BandProfile& profile, const melisorn::DynamicsStats& stats)
{
    // A take armed since this job started owns the source slots now.
    if (generation != sourceGeneration)
        return;

    compressedSourceProfile = {};
    sourceProfile = profile;
    sourceStats = stats;
    // The match re-reads the file this profile came from, even when a later drop is on its way.
    sourceFilePath = copyPath;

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

    pool.addJob ([this, alive = aliveFlag, reference]
    {
        if (! alive->load())
            return;

        melisorn::ProfileAnalyser analyser;
        const auto analysis = melisorn::analyseVocalFile (reference, analyser);
        const auto& profile = analysis.profile;
        const auto& stats = analysis.stats;

        if (! alive->load())
            return;

        juce::MessageManager::callAsync ([this, alive, profile, stats]
        {
            if (alive->load())
                onReferenceAnalysed (profile, stats);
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
