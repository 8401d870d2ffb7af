// Dropped vocals and reference files analysed on the processor's pool, the built-in reference by
// voice type, the match with its render, the reset, and the status sequence the editor sees, all
// with the message loop running.
#include "ProcessorTestSupport.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/Signals.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadWakes.h"
#include "vocal/analysis/AudioFileDecoding.h"
#include "vocal/analysis/ProfileAnalyser.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace melisorn;
using namespace melisorn::test;

namespace
{
constexpr int analysisTimeoutMs = 30000;

int countFilesIn (const juce::File& folder, const juce::String& pattern)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, pattern);
}

/** A WAV whose header claims `seconds` of audio that its few bytes do not hold. */
juce::File writeClaimingWav (const juce::File& file, int channels, juce::uint32 rate, double seconds)
{
    const auto claimed = (juce::uint32) (seconds * rate) * 2u * (juce::uint32) channels;
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary) << veltrane::test::pcm16WavHeader (channels, rate, claimed) + std::string (64, '\0');
    return file;
}

/** A WAV of `seconds` of silence that takes no room on disk (a sparse file). */
juce::File writeSparseWav (const juce::File& file, int channels, juce::uint32 rate, double seconds)
{
    const auto bytes = (juce::uint32) (seconds * rate) * 2u * (juce::uint32) channels;
    const auto path = file.getFullPathName().toStdString();
    std::ofstream (path, std::ios::binary) << veltrane::test::pcm16WavHeader (channels, rate, bytes);
    std::filesystem::resize_file (path, 44 + (std::uintmax_t) bytes);
    return file;
}

/** A stereo 16-bit 44.1 kHz vocal of `totalBytes`: 3 s of voice, then silence that takes no room
    on disk (a sparse file). */
juce::File writeLongVoiceFile (const juce::String& name, juce::uint32 totalBytes)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("voices");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);

    juce::AudioBuffer<float> audio (2, 3 * 44100);
    fillVoice (audio, 0, 44100.0, 120.0, 0.3f);
    std::string bytes = veltrane::test::pcm16WavHeader (2, 44100, totalBytes - 44);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto sample = (juce::uint16) (juce::int16) juce::roundToInt (audio.getSample (ch, i) * 32767.0f);
            bytes += (char) (sample & 0xff);
            bytes += (char) (sample >> 8);
        }
    const auto path = file.getFullPathName().toStdString();
    std::ofstream (path, std::ios::binary) << bytes;
    std::filesystem::resize_file (path, totalBytes);
    return file;
}
} // namespace

TEST (AnalysisJobs, DroppedVocalIsAnalysedMatchedAndReportedCompleteOnlyOnceApplied)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    const auto vocal = writeVoiceFile ("My Take.wav", 120.0, 3.0, 0.3f);

    // Status 4 must find the render's result already in the chain; the match (status 7) reads
    // the copy made for the analysis.
    bool deEsserSetAtCompletion = false;
    juce::File copy;
    bool copyThereForTheMatch = false;
    p.statusCallback = [&]
    {
        logged.note();
        if (p.getStatusType() == 4)
            deEsserSetAtCompletion = p.deEsser.getParameters().frequencyShown && p.deEsserEnabled.load();
        if (p.getStatusType() == 7 && copy == juce::File())
        {
            copy = juce::File (p.sourceFilePath);
            copyThereForTheMatch = copy.existsAsFile();
        }
    };
    p.deEsserEnabled.store (false);
    p.compEnabled.store (false);

    p.loadSourceFile (vocal.getFullPathName());
    EXPECT_EQ (p.getStatusType(), 2);
    EXPECT_EQ (p.getStatusText(), "Analyzing your vocal...");

    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs)) << logged.typesText();
    pumpFor (50);

    EXPECT_TRUE (logged.sawInOrder ({ 2, 7, 4 })) << logged.typesText();
    EXPECT_TRUE (deEsserSetAtCompletion);
    EXPECT_TRUE (copyThereForTheMatch);
    EXPECT_NE (copy, vocal);
    EXPECT_EQ (copy.getParentDirectory(), TempFileManager::getInstance().getAudioFolder());
    EXPECT_EQ (p.getStatusText(), "Pellarin Vocal completed!");

    // Voice type and the built-in reference it chose.
    EXPECT_EQ (p.detectedVoiceType.load(), (int) male);
    EXPECT_TRUE (p.referenceProfile.valid);
    EXPECT_EQ (p.referenceProfile.name, "Nam Tieu Chuan");

    // The source slots, assigned on the message thread.
    EXPECT_TRUE (p.sourceProfile.valid);
    EXPECT_EQ (p.sourceProfile.name, "My Take");
    EXPECT_TRUE (p.sourceStats.valid);
    EXPECT_TRUE (p.compressedSourceProfile.valid);

    // The chain after the match and its render.
    EXPECT_TRUE (p.matchEq.isLowCutEnabled());
    EXPECT_FLOAT_EQ (p.matchEq.getLowCutFrequency(), 70.0f);
    EXPECT_FLOAT_EQ (p.matchEq.getBrightness(), 6.0f);
    EXPECT_FLOAT_EQ (p.getDisplayedBrightness(), 6.0f);
    EXPECT_FLOAT_EQ (p.matchEq.getBand (2).gain, 0.5f);
    EXPECT_FLOAT_EQ (p.matchEq.getBand (3).gain, 0.5f);
    const auto gate = p.noiseGate.getParameters();
    EXPECT_FLOAT_EQ (gate.rangeDb, -30.0f);
    EXPECT_TRUE (gate.autoThreshold);
    EXPECT_TRUE (p.noiseGate.isChainEnabled());
    // The matched values reach the host through their parameters, whose 0.1 dB steps they keep.
    const auto expectedPre = matchPreCompressorSettings (p.referenceStats, p.sourceStats);
    const auto parameter = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    EXPECT_NEAR (p.preCompressor.getSettings().thresholdDb, expectedPre.thresholdDb, 0.05f);
    EXPECT_NEAR (p.preCompressor.getSettings().inputGainDb, expectedPre.inputGainDb, 0.05f);
    EXPECT_NEAR (p.compressor.getSettings().thresholdDb, matchCompressorSettings (p.sourceStats).thresholdDb, 0.05f);
    EXPECT_EQ (p.preCompressor.getSettings().thresholdDb, parameter ("preCompThreshold"));
    EXPECT_EQ (p.preCompressor.getSettings().inputGainDb, parameter ("preCompInputGain"));
    EXPECT_EQ (p.compressor.getSettings().thresholdDb, parameter ("compThreshold"));
    EXPECT_FALSE (p.compEnabled.load());   // a compressor switched off stays off
    EXPECT_TRUE (p.deEsserEnabled.load());  // the de-esser is switched on by the match

    // Stereo: reverb with tempo sync and the delay in its automatic mode.
    EXPECT_TRUE (p.reverbEnabled.load());
    EXPECT_FLOAT_EQ (p.reverb->getParameterValue (ReverbParameterIds::bpmSync), 1.0f);
    EXPECT_TRUE (p.tempoDelay.isEnabled());
    EXPECT_TRUE (p.tempoDelay.isAutoMode());

    // The rendered copy is gone, the original untouched, and the analysis wrote its profile file.
    EXPECT_FALSE (copy.existsAsFile());
    EXPECT_TRUE (vocal.existsAsFile());
    EXPECT_TRUE (p.sourceFilePath.isEmpty());
    EXPECT_EQ (countFilesIn (TempFileManager::getInstance().getAnalysisFolder(), "*My*Take*"), 1);
}

TEST (AnalysisJobs, FemaleVoiceSelectsTheFemaleReference)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.loadSourceFile (writeVoiceFile ("high.wav", 230.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs)) << logged.typesText();
    EXPECT_EQ (p.detectedVoiceType.load(), (int) female);
    EXPECT_EQ (p.referenceProfile.name, "Nu Tieu Chuan");
}

TEST (AnalysisJobs, MonoTrackCompletesWithoutTouchingReverbAndDelay)
{
    LoggedProcessor logged (44100.0, 1);
    auto& p = *logged.processor;
    ASSERT_EQ (p.getTotalNumOutputChannels(), 1);
    p.reverb->setParameterValue (ReverbParameterIds::bpmSync, 0.0f);
    p.tempoDelay.setEnabled (false);
    p.tempoDelay.setAutoMode (false);

    p.loadSourceFile (writeVoiceFile ("mono.wav", 120.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs)) << logged.typesText();
    pumpFor (50);

    EXPECT_FALSE (p.reverbEnabled.load());
    EXPECT_FLOAT_EQ (p.reverb->getParameterValue (ReverbParameterIds::bpmSync), 0.0f);
    EXPECT_FALSE (p.tempoDelay.isEnabled());
    EXPECT_FALSE (p.tempoDelay.isAutoMode());
    EXPECT_TRUE (p.deEsserEnabled.load());
}

TEST (AnalysisJobs, StatisticsThatCannotBeMatchedReportFailureNotCompletion)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    // Valid as a profile but with every 50 ms window below -50 dBFS.
    const auto quiet = writeVoiceFile ("quiet.wav", 120.0, 3.0, 0.002f);
    const auto gateBefore = p.noiseGate.getParameters();

    p.loadSourceFile (quiet.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 2; }, analysisTimeoutMs));
    pumpFor (200);

    EXPECT_TRUE (p.sourceProfile.valid);
    EXPECT_FALSE (p.sourceStats.valid);
    EXPECT_EQ (p.getStatusType(), 0);
    EXPECT_EQ (p.getStatusText(), "Failed to analyze your vocal.");
    EXPECT_EQ (std::count (logged.types.begin(), logged.types.end(), 4), 0) << logged.typesText();
    EXPECT_FLOAT_EQ (p.noiseGate.getParameters().rangeDb, gateBefore.rangeDb);
}

TEST (AnalysisJobs, UnusableSourcesAreReported)
{
    struct Case { juce::String name; std::function<juce::String()> path; juce::String text; };
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sources");
    scratch.createDirectory();
    const auto notAudio = scratch.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not audio at all");

    const std::vector<Case> cases {
        { "empty path", [] { return juce::String(); }, "Failed to upload your vocal file" },
        { "missing", [scratch] { return scratch.getChildFile ("absent.wav").getFullPathName(); }, "Failed to upload your vocal file" },
        { "folder", [scratch] { return scratch.getFullPathName(); }, "Failed to upload your vocal file" },
        { "relative", [] { return juce::String ("voices/x.wav"); }, "Failed to upload your vocal file" },
        // What the decoders cannot take, or more than the analyses hold, is refused at once, with
        // nothing copied.
        { "undecodable", [notAudio] { return notAudio.getFullPathName(); }, "Cannot read this audio file! Please try another one." },
        { "FIFO", [scratch] { const auto fifo = scratch.getChildFile ("pipe.wav");
                              mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
                              return fifo.getFullPathName(); }, "Cannot read this audio file! Please try another one." },
        { "too many channels at too high a rate", [scratch] { return writeSparseWav (scratch.getChildFile ("wide.wav"), 8, 192000, 60.0).getFullPathName(); },
          "Failed to upload your vocal file (8 ch, 192 kHz)" },
        // Decoded, but too short to give a profile.
        { "a tenth of a second", [] { return writeVoiceFile ("blip.wav", 120.0, 0.05, 0.3f).getFullPathName(); }, "Failed to analyze your vocal." },
    };

    for (const auto& c : cases)
    {
        LoggedProcessor logged;
        auto& p = *logged.processor;
        p.loadSourceFile (c.path());
        pumpUntil ([&] { return p.getStatusType() != 2; }, analysisTimeoutMs);
        pumpFor (100);
        EXPECT_EQ (p.getStatusType(), 0) << c.name;
        EXPECT_EQ (p.getStatusText(), c.text) << c.name;
        EXPECT_FALSE (p.sourceProfile.valid) << c.name;
        EXPECT_EQ (p.detectedVoiceType.load(), (int) undetermined) << c.name;
        EXPECT_EQ (countFilesIn (TempFileManager::getInstance().getAudioFolder(), "*"), 0) << c.name << ": no copy left";
    }
}

// A long vocal (1 GB, sparse on disk) is copied only as far as the analyses read it, on the pool:
// the temporary folder never holds more than 120 s of it, and the copy goes once the match has
// read it. A vocal chosen while another is being copied takes over, and the earlier copy goes.
TEST (AnalysisJobs, ALongVocalIsCopiedOnlyAsFarAsItIsAnalysed)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    const auto longVocal = writeLongVoiceFile ("Long Take.wav", 1u << 30);
    const auto audioFolder = TempFileManager::getInstance().getAudioFolder();
    constexpr juce::int64 analysedBytes = (juce::int64) 120 * 44100 * 2 * 4 + 4096;

    juce::int64 largest = 0;
    bool progressShown = false;
    const auto watch = [&]
    {
        for (const auto& entry : juce::RangedDirectoryIterator (audioFolder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
            largest = juce::jmax (largest, entry.getFileSize());
        for (const auto& entry : juce::RangedDirectoryIterator (audioFolder, false, ".*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            largest = juce::jmax (largest, entry.getFileSize());
        progressShown = progressShown || p.sourcePreparation.load() >= 0.0f;
    };

    p.loadSourceFile (longVocal.getFullPathName());
    EXPECT_GE (p.sourcePreparation.load(), 0.0f) << "the copy's progress is shown at once";
    ASSERT_TRUE (pumpUntil ([&] { watch(); return p.getStatusType() == 4; }, analysisTimeoutMs)) << logged.typesText();
    EXPECT_EQ (p.sourceProfile.name, "Long Take");
    EXPECT_LE (largest, analysedBytes);
    EXPECT_TRUE (progressShown);
    EXPECT_EQ (p.sourcePreparation.load(), -1.0f);
    pumpFor (50);
    EXPECT_EQ (countFilesIn (audioFolder, "*"), 0) << "the copy went once the match had read it";

    // Another long vocal, and at once a short one: the short one is the source in the end, and
    // no copy of either is left.
    p.loadSourceFile (longVocal.getFullPathName());
    p.loadSourceFile (writeVoiceFile ("Short Take.wav", 230.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { watch(); return p.getStatusType() == 4 && p.sourceProfile.name == "Short Take"; }, analysisTimeoutMs))
        << logged.typesText();
    pumpFor (50);
    EXPECT_EQ (p.detectedVoiceType.load(), (int) female);
    EXPECT_EQ (countFilesIn (audioFolder, "*"), 0);
    EXPECT_LE (largest, analysedBytes);
}

// A copy that gave no profile is of no use to anyone: it goes at once.
TEST (AnalysisJobs, ACopyThatGaveNoProfileGoesAtOnce)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.loadSourceFile (writeVoiceFile ("blip.wav", 120.0, 0.05, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 0; }, analysisTimeoutMs)) << logged.typesText();
    pumpFor (50);
    EXPECT_TRUE (p.sourceFilePath.isEmpty());
    EXPECT_EQ (countFilesIn (TempFileManager::getInstance().getAudioFolder(), "*"), 0);
}

TEST (AnalysisJobs, ReferenceFileReportsItsNameAndSoftLevel)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    const auto reference = writeVoiceFile ("Star.wav", 200.0, 3.0, 0.3f);

    p.loadReferenceFile (reference.getFullPathName());
    EXPECT_EQ (p.getStatusType(), 1);
    EXPECT_EQ (p.referenceFilePath, reference.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 1; }, analysisTimeoutMs));

    ASSERT_TRUE (p.referenceProfile.valid);
    ASSERT_TRUE (p.referenceStats.valid);
    EXPECT_EQ (p.getStatusType(), 0);
    EXPECT_EQ (p.getStatusText(), "Reference: Star (Soft: " + juce::String (p.referenceStats.p10, 1) + "dB)");

    // With a source already analysed: ready, and no match is started.
    p.sourceProfile.valid = true;
    p.loadReferenceFile (reference.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 1; }, analysisTimeoutMs));
    EXPECT_EQ (p.getStatusType(), 3);
    EXPECT_EQ (p.getStatusText(), "Pellarin Vocal is ready!");
    EXPECT_EQ (p.pendingMuteSamples.load(), 0);
    EXPECT_NE (p.matchEq.getBrightness(), 6.0f);
}

TEST (AnalysisJobs, BadReferenceFilesAreReportedOrIgnored)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.setStatus (3, "before");

    p.loadReferenceFile ({});
    p.loadReferenceFile ("/no/such/reference.wav");
    pumpFor (50);
    EXPECT_EQ (p.getStatusText(), "before");

    const auto notAudio = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ref.wav");
    notAudio.replaceWithText ("nothing to hear");
    p.loadReferenceFile (notAudio.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 1; }, analysisTimeoutMs));
    EXPECT_EQ (p.getStatusType(), 0);
    EXPECT_EQ (p.getStatusText(), "Cannot read this audio file! Please try another one.");
    EXPECT_FALSE (p.referenceProfile.valid);
}

TEST (AnalysisJobs, BuiltInProfilesBecomeTheReferenceAndNotifyTheEditor)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    int notices = 0;
    p.statusCallback = [&] { ++notices; };
    p.telemetry.setEnabled (true);   // as when the user has agreed to usage reports

    ASSERT_TRUE (p.loadBuiltInProfile (true));
    EXPECT_EQ (p.referenceProfile.name, "Nam Tieu Chuan");
    EXPECT_TRUE (p.referenceProfile.valid);
    EXPECT_TRUE (p.referenceStats.valid);
    const auto maleLevels = p.referenceProfile.levels;

    ASSERT_TRUE (p.loadBuiltInProfileForVoiceType (female));
    EXPECT_EQ (p.referenceProfile.name, "Nu Tieu Chuan");
    EXPECT_NE (p.referenceProfile.levels, maleLevels);

    ASSERT_TRUE (p.loadBuiltInProfileForVoiceType (undetermined));
    EXPECT_EQ (p.referenceProfile.name, "Nam Tieu Chuan");

    EXPECT_EQ (notices, 0);   // posted, not called directly
    pumpUntil ([&] { return notices == 3; }, 2000);
    EXPECT_EQ (notices, 3);

    // each use of a built-in reference is counted for the usage report
    std::map<juce::String, int> uses;
    p.telemetry.takePresetCounts (uses);
    EXPECT_EQ (uses["binary:Nam Tieu Chuan"], 2);
    EXPECT_EQ (uses["binary:Nu Tieu Chuan"], 1);
    uses.clear();
    p.telemetry.takePresetCounts (uses);
    EXPECT_TRUE (uses.empty());
}

TEST (Match, WithoutReferenceOrStatisticsNothingHappens)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    const auto before = p.preCompressor.getSettings();
    p.setStatus (3, "idle");

    p.sourceStats.valid = true;
    p.computeMatch();
    p.sourceStats.valid = false;
    p.referenceProfile.valid = true;
    p.computeMatch();
    pumpFor (100);

    EXPECT_EQ (p.getStatusText(), "idle");
    EXPECT_EQ (p.pendingMuteSamples.load(), 0);
    EXPECT_FLOAT_EQ (p.preCompressor.getSettings().thresholdDb, before.thresholdDb);
    EXPECT_FALSE (p.matchEq.getBrightness() == 6.0f);
}

TEST (Match, ProfilesAloneGiveTheDefaultsPathAndKeepOtherFiles)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    ASSERT_TRUE (p.loadBuiltInProfile (true));
    p.sourceProfile = p.referenceProfile;
    p.sourceStats = p.referenceStats;
    p.sourceFilePath = {};
    p.intensity = 0.0f;   // flat curve: only band 0's -18 dB reaches the solve

    p.computeMatch();
    EXPECT_EQ (p.getStatusType(), 7);
    EXPECT_EQ (p.getStatusText(), "Analyzing frequency bands...");
    EXPECT_EQ (p.pendingMuteSamples.load(), 2048);

    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs));
    const auto deEsser = p.deEsser.getParameters();
    const auto defaults = defaultDeEsserSettings();
    EXPECT_FLOAT_EQ (deEsser.frequencyHz, defaults.frequencyHz);
    EXPECT_FLOAT_EQ (deEsser.thresholdDb, defaults.thresholdDb);
    EXPECT_FALSE (p.compressedSourceProfile.valid);

    // Threshold from the statistics, reference statistics equal to the source's: no input gain.
    EXPECT_FLOAT_EQ (p.preCompressor.getSettings().inputGainDb, 0.0f);
    EXPECT_NEAR (p.preCompressor.getSettings().thresholdDb,
                 juce::jlimit (-40.0f, -10.0f, p.referenceStats.mean * 1.15f), 0.05f);   // on its parameter's steps
}

TEST (Match, ResetPutsTheMatchedBlocksBackAndReportsByWhatIsLoaded)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.loadSourceFile (writeVoiceFile ("reset.wav", 120.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs));

    p.resetMatch();
    EXPECT_EQ (p.getStatusType(), 3);
    EXPECT_EQ (p.getStatusText(), "Reset - Pellarin Vocal is ready!");
    for (int band = 0; band < MatchEq::numBands; ++band)
        EXPECT_FLOAT_EQ (p.matchEq.getBand (band).gain, 0.0f) << band;
    EXPECT_FLOAT_EQ (p.matchEq.getBrightness(), 6.0f);   // brightness and low cut stay
    EXPECT_TRUE (p.matchEq.isLowCutEnabled());
    EXPECT_FLOAT_EQ (p.preCompressor.getSettings().thresholdDb, -15.0f);
    EXPECT_FLOAT_EQ (p.preCompressor.getSettings().attackMs, 39.0f);
    EXPECT_FLOAT_EQ (p.compressor.getSettings().thresholdDb, -10.0f);
    EXPECT_FLOAT_EQ (p.compressor.getSettings().releaseMs, 150.0f);
    EXPECT_FLOAT_EQ (p.deEsser.getParameters().frequencyHz, 6000.0f);
    const auto gate = p.noiseGate.getParameters();
    EXPECT_FLOAT_EQ (gate.thresholdDb, -39.0f);
    EXPECT_FLOAT_EQ (gate.ratio, 10.0f);
    EXPECT_FALSE (p.compressedSourceProfile.valid);
    EXPECT_TRUE (p.sourceProfile.valid);
    EXPECT_TRUE (p.reverbEnabled.load());

    // A reference but no source: "Reset complete!" as a plain message.
    p.sourceProfile = {};
    p.resetMatch();
    EXPECT_EQ (p.getStatusType(), 0);
    EXPECT_EQ (p.getStatusText(), "Reset complete!");
}

TEST (Match, DefaultReverbPresetComesFromTheServiceWhenItAnswers)
{
    veltrane::test::LoopbackHttpServer server;
    veltrane::test::ScriptedResponse preset;
    preset.body = "<Parameters><PARAM id=\"eq1Gain\" value=\"-7.5\"/></Parameters>";
    preset.contentType = "application/xml";
    server.route ("/dadazivo/plugin_preset/KelvaroQuillmarReverb/Default.xml", preset);
    ::setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);

    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.loadSourceFile (writeVoiceFile ("served.wav", 120.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs));
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (p.reverb->getParameterValue ("eq1Gain") + 7.5f) < 0.01f; }, 10000));
    EXPECT_EQ (server.requestCount ("/dadazivo/plugin_preset/KelvaroQuillmarReverb/Default.xml"), 1);
    EXPECT_FLOAT_EQ (p.reverb->getParameterValue (ReverbParameterIds::bpmSync), 1.0f);
}

TEST (Match, DefaultReverbPresetFallsBackToTheEmbeddedCopyOffline)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.reverb->setParameterValue ("eq1Freq", 1000.0f);
    p.loadSourceFile (writeVoiceFile ("offline.wav", 120.0, 3.0, 0.3f).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs));
    // The embedded "Default" sets the first reverb equaliser band to 506 Hz.
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (p.reverb->getParameterValue ("eq1Freq") - 506.0f) < 0.5f; }, 15000));
}

TEST (AnalysisJobs, DestroyingTheProcessorDuringAnalysisDropsTheResults)
{
    const auto vocal = writeVoiceFile ("gone.wav", 120.0, 3.0, 0.3f);
    for (int round = 0; round < 3; ++round)
    {
        auto calls = std::make_shared<int> (0);
        {
            LoggedProcessor logged;
            logged.processor->statusCallback = [calls] { ++*calls; };
            logged.processor->loadSourceFile (vocal.getFullPathName());
            logged.processor->loadReferenceFile (vocal.getFullPathName());
            pumpFor (round * 20);
            const auto before = *calls;
            logged.processor->releaseResources();
            logged.processor.reset();
            pumpFor (300);
            EXPECT_EQ (*calls, before);
        }
    }
}

TEST (Match, TheApplyDeletesOnlyTheFileItRendered)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    ASSERT_TRUE (p.loadBuiltInProfile (true));
    const auto rendered = writeVoiceFile ("first copy.wav", 120.0, 2.0, 0.3f);
    const auto later = writeVoiceFile ("second copy.wav", 120.0, 2.0, 0.3f);

    ProfileAnalyser analyser;
    p.sourceProfile = analyser.analyseFile (rendered);
    p.sourceStats = analyseDynamics (rendered);
    p.sourceFilePath = rendered.getFullPathName();
    p.computeMatch();

    // A new vocal arrives before the first match has been applied.
    p.sourceFilePath = later.getFullPathName();
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs));

    EXPECT_FALSE (rendered.existsAsFile());
    EXPECT_TRUE (later.existsAsFile());
    EXPECT_EQ (p.sourceFilePath, later.getFullPathName());
    EXPECT_TRUE (p.deEsser.getParameters().frequencyShown);
}

// The refusal of a vocal the analyses cannot hold speaks the interface language: the language's own
// "could not load" message, with the channels and rate in numbers, which read the same everywhere.
TEST (AnalysisJobs, ATooLargeVocalIsRefusedInTheInterfaceLanguage)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wide");
    scratch.createDirectory();
    const auto wide = writeSparseWav (scratch.getChildFile ("wide.wav"), 8, 192000, 60.0);
    const juce::String detail (" (8 ch, 192 kHz)");

    for (const auto* language : { "French", "Japanese", "Vietnamese", "English" })
    {
        SCOPED_TRACE (language);
        LoggedProcessor logged;
        auto& p = *logged.processor;
        ASSERT_TRUE (setLanguage (language));
        p.loadSourceFile (wide.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 2; }, analysisTimeoutMs));
        EXPECT_EQ (p.getStatusType(), 0);
        EXPECT_EQ (p.getStatusText(), getLanguageText (6) + detail);
        if (juce::String (language) != "English")
            EXPECT_NE (getLanguageText (6), "Failed to upload your vocal file");

        // And it follows a change of language.
        ASSERT_TRUE (setLanguage ("Spanish"));
        EXPECT_EQ (p.getStatusText(), getLanguageText (6) + detail);
        setLanguage ("English");
    }
}

namespace
{

} // namespace

// A header that claims far more than the file holds is believed only as far as its bytes go: a vocal
// of 3 s claiming 4 GB is analysed as the 3 s it is (no copy of two minutes of silence, no profile
// of silence), and a file of 64 bytes claiming a minute at 192 kHz gives no profile at all.
TEST (AnalysisJobs, AVocalWhoseHeaderClaimsMoreIsAnalysedAsWhatItHolds)
{
    const auto honest = writeVoiceFile ("Honest.wav", 140.0, 3.0, 0.3f);
    const auto lying = writeVoiceFile ("Claims Hours.wav", 140.0, 3.0, 0.3f);
    ASSERT_TRUE (veltrane::test::claimInWavDataChunk (lying.getFullPathName().toStdString(), 0xfffffff0u));
    const auto analysisFolder = TempFileManager::getInstance().getAnalysisFolder();
    const auto audioFolder = TempFileManager::getInstance().getAudioFolder();

    BandProfile honestProfile;
    {
        LoggedProcessor logged;
        auto& p = *logged.processor;
        p.loadSourceFile (honest.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 4; }, analysisTimeoutMs)) << logged.typesText();
        honestProfile = p.sourceProfile;
    }

    {
        LoggedProcessor logged;
        auto& p = *logged.processor;
        const auto profilesBefore = countFilesIn (analysisFolder, "*.pellarinvocal");
        const auto writtenBefore = veltrane::test::bytesWrittenSoFar();
        juce::int64 largest = 0;
        p.loadSourceFile (lying.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (const auto& entry : std::filesystem::directory_iterator (audioFolder.getFullPathName().toStdString()))
                largest = juce::jmax (largest, (juce::int64) std::filesystem::file_size (entry.path()));
            return p.getStatusType() == 4;
        }, analysisTimeoutMs)) << logged.typesText();

        EXPECT_EQ (p.sourceProfile.levels, honestProfile.levels);
        EXPECT_EQ (p.sourceProfile.overallLevel, honestProfile.overallLevel);
        EXPECT_EQ (countFilesIn (analysisFolder, "*.pellarinvocal"), profilesBefore + 1);
        EXPECT_LE (largest, (juce::int64) 3 * 44100 * 2 * 4 + 4096) << "the copy holds the 3 s there are";
        EXPECT_LT (veltrane::test::bytesWrittenSoFar() - writtenBefore, 8 * 1024 * 1024);
    }

    {
        LoggedProcessor logged;
        auto& p = *logged.processor;
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("claims");
        scratch.createDirectory();
        const auto tiny = writeClaimingWav (scratch.getChildFile ("tiny.wav"), 2, 192000, 60.0);
        const auto profilesBefore = countFilesIn (analysisFolder, "*.pellarinvocal");
        const auto writtenBefore = veltrane::test::bytesWrittenSoFar();
        p.loadSourceFile (tiny.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() != 2; }, analysisTimeoutMs));
        pumpFor (100);
        EXPECT_EQ (p.getStatusText(), "Failed to analyze your vocal.");
        EXPECT_EQ (countFilesIn (analysisFolder, "*.pellarinvocal"), profilesBefore) << "no profile of silence";
        EXPECT_EQ (countFilesIn (audioFolder, "*"), 0);
        EXPECT_LT (veltrane::test::bytesWrittenSoFar() - writtenBefore, 1024 * 1024);
    }
}

// Closing an instance while the read of its vocal hangs (as on a network mount that stopped
// answering; here a read that waits on a FIFO nobody writes) takes a moment, not the time-outs of
// the worker pool; the stuck read is left to end on its own and then leaves nothing behind.
TEST (AnalysisJobs, ClosingDoesNotWaitForAVocalWhoseReadHangs)
{
    const auto gate = std::filesystem::path (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString()) / "gate";
    ASSERT_EQ (mkfifo (gate.c_str(), 0600), 0);
    veltrane::test::ScopedEnvironmentVariable stall (audioReadGateVariable, gate.string());
    const auto vocal = writeVoiceFile ("Stuck.wav", 140.0, 3.0, 0.3f);
    const auto audioFolder = TempFileManager::getInstance().getAudioFolder();

    auto logged = std::make_unique<LoggedProcessor>();
    logged->processor->loadSourceFile (vocal.getFullPathName());
    ASSERT_TRUE (pumpUntil ([] { return veltrane::test::threadsWaitingIn ("wait_for_partner") == 1; }, 20000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    logged.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

    // Let the read go: the abandoned copy stops at its next piece and leaves nothing.
    const int writer = open (gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (writer, 0);
    EXPECT_TRUE (pumpUntil ([] { return veltrane::test::threadsNamed ("Melisorn read") == 0; }, 20000));
    close (writer);
    EXPECT_EQ (veltrane::test::threadsWaitingIn ("wait_for_partner"), 0);
    EXPECT_TRUE (std::filesystem::is_empty (audioFolder.getFullPathName().toStdString()));
}
