// Live recording through the processor: the take from arming to the applied match with the message
// loop running, the state file as an outside reader sees it, the limit at several rates, the
// cancel rule, the take's WAV file, stale takes, and arming and stopping while another thread runs
// blocks.
#include "ProcessorTestSupport.h"

#include "platform/PlatformFiles.h"
#include "tests/support/Signals.h"
#include "vocal/analysis/RecordStateFile.h"

#include <set>
#include <thread>

using namespace melisorn;
using namespace melisorn::test;

namespace
{
constexpr int analysisTimeoutMs = 30000;

std::string stateWord()
{
    return veltrane::platform::readSmallFile (recordStateFilePath(), 64).value_or ("<none>");
}

/** Polls the state file on its own thread and keeps every distinct word in the order seen. */
struct StateFileReader
{
    StateFileReader()
        : thread ([this]
          {
              while (running.load())
              {
                  const auto text = veltrane::platform::readSmallFile (recordStateFilePath(), 64);
                  const auto word = text.value_or ("<none>");
                  std::lock_guard<std::mutex> guard (lock);
                  if (text.has_value() && (sequence.empty() || sequence.back() != word))
                      sequence.push_back (word);
                  if (text.has_value() && word != "0" && word != "WAITING" && word != "RECORDING" && word != "FINISHING")
                      bad.push_back (word);
                  ++reads;
              }
          })
    {
    }

    ~StateFileReader() { stop(); }

    /** Waits (pumping messages) until the reader has seen `word` last; a busy machine may
        schedule the reader late. */
    bool waitToSee (const std::string& word)
    {
        return pumpUntil ([&]
        {
            std::lock_guard<std::mutex> guard (lock);
            return ! sequence.empty() && sequence.back() == word;
        }, 5000);
    }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> running { true };
    std::mutex lock;
    std::vector<std::string> sequence, bad;
    long reads = 0;
    std::thread thread;
};
} // namespace

TEST (LiveRecording, TakeIsRecordedAnalysedMatchedAndReportedAfterTheApply)
{
    writeRecordStateFile (RecordingState::idle);
    StateFileReader reader;
    ASSERT_TRUE (reader.waitToSee ("0"));
    LoggedProcessor logged;
    auto& p = *logged.processor;

    p.armRecording();
    EXPECT_EQ (p.getStatusType(), 6);
    EXPECT_EQ (p.getStatusText(), "Waiting for signal...");
    EXPECT_TRUE (p.recordArmed.load());
    EXPECT_TRUE (p.chainSuspended.load());
    EXPECT_FLOAT_EQ (p.getRecordingSecondsLeft(), 20.0f);
    EXPECT_FLOAT_EQ (p.getRecordingProgress(), 0.0f);
    EXPECT_EQ (stateWord(), "WAITING");
    EXPECT_TRUE (reader.waitToSee ("WAITING"));

    logged.play (0.5, 0.0f);        // silence: still waiting
    EXPECT_TRUE (p.recordArmed.load());

    logged.play (0.01, 0.3f);       // the voice starts; this block is not kept
    EXPECT_TRUE (p.recording.load());
    EXPECT_EQ (p.recordedSamples.load(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusType() == 5; }, 2000));
    EXPECT_EQ (p.getStatusText(), "Recording... 20s");
    EXPECT_EQ (stateWord(), "RECORDING");
    EXPECT_TRUE (reader.waitToSee ("RECORDING"));

    logged.play (3.0, 0.3f);
    EXPECT_NEAR (p.getRecordingSecondsLeft(), 20.0f - (float) p.recordedSamples.load() / 44100.0f, 1.0e-4f);
    EXPECT_NEAR (p.getRecordingProgress(), (float) p.recordedSamples.load() / 882000.0f, 1.0e-6f);
    const auto collected = p.recordedSamples.load();
    EXPECT_GT (collected, 3 * 44100 - 1024);

    p.stopRecording();
    EXPECT_FALSE (p.recording.load());
    EXPECT_FALSE (p.chainSuspended.load());
    EXPECT_EQ (p.getStatusType(), 2);
    EXPECT_EQ (stateWord(), "FINISHING");
    EXPECT_TRUE (p.recordBuffer.empty());

    // The take on disk: 24-bit mono WAV at the session's rate holding every collected sample.
    const auto info = veltrane::test::readWavInfo (p.sourceFilePath.toStdString());
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->channels, 1);
    EXPECT_EQ (info->bitsPerSample, 24);
    EXPECT_EQ (info->sampleRate, 44100);
    EXPECT_EQ (info->numFrames, collected);

    ASSERT_TRUE (pumpUntil ([&] { return logged.takeReports > 0; }, analysisTimeoutMs)) << logged.typesText();
    pumpFor (100);
    EXPECT_EQ (logged.takeReports, 1);
    EXPECT_EQ (logged.typeAtTakeReport, 4);
    EXPECT_TRUE (logged.sawInOrder ({ 6, 5, 2, 7, 4 })) << logged.typesText();
    EXPECT_EQ (p.sourceProfile.name, "Live Recording");
    EXPECT_TRUE (p.sourceStats.valid);
    EXPECT_EQ (p.sourceStats.lowCutHz, 0.0f);
    EXPECT_EQ (p.referenceProfile.name, "Nam Tieu Chuan");
    EXPECT_TRUE (p.deEsserEnabled.load());
    EXPECT_EQ (TempFileManager::getInstance().getAnalysisFolder().getNumberOfChildFiles (juce::File::findFiles, "*Live*Recording*"), 1);

    // The editor writes "0" when it has the outcome; the processor leaves "FINISHING" until then.
    EXPECT_EQ (stateWord(), "FINISHING");
    writeRecordStateFile (RecordingState::idle);
    EXPECT_TRUE (reader.waitToSee ("0"));
    reader.stop();

    EXPECT_TRUE (reader.bad.empty()) << reader.bad.front();
    const std::vector<std::string> expected { "0", "WAITING", "RECORDING", "FINISHING", "0" };
    EXPECT_EQ (reader.sequence, expected);
}

TEST (LiveRecording, TakeEndsByItselfAtTwentySecondsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        LoggedProcessor logged (rate, 2, 1024);
        auto& p = *logged.processor;
        p.armRecording();
        logged.play (0.01, 0.3f);
        ASSERT_TRUE (p.recording.load()) << rate;

        logged.play (20.5, 0.3f);
        EXPECT_FALSE (p.recording.load()) << rate;
        EXPECT_FALSE (p.chainSuspended.load()) << rate;
        EXPECT_EQ (p.recordedSamples.load(), (int) (rate * 20.0)) << rate;

        // The finish comes through the message thread.
        ASSERT_TRUE (pumpUntil ([&] { return stateWord() == "FINISHING"; }, 2000)) << rate;
        EXPECT_EQ (p.getStatusType(), 2);
        const auto info = veltrane::test::readWavInfo (p.sourceFilePath.toStdString());
        ASSERT_TRUE (info.has_value()) << rate;
        EXPECT_EQ (info->numFrames, (int) (rate * 20.0)) << rate;
        EXPECT_EQ (info->sampleRate, (int) rate);
        ASSERT_TRUE (pumpUntil ([&] { return logged.takeReports > 0; }, analysisTimeoutMs)) << rate;
    }
}

TEST (LiveRecording, QuietBlocksDuringATakeAreLeftOut)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.armRecording();
    logged.play (0.01, 0.3f);
    logged.play (1.0, 0.3f);
    const auto afterVoice = p.recordedSamples.load();
    logged.play (1.0, 0.005f);        // about -46 dB: dropped
    EXPECT_EQ (p.recordedSamples.load(), afterVoice);
    EXPECT_TRUE (p.recordBelowThreshold.load());
    logged.play (0.1, 0.3f);
    EXPECT_FALSE (p.recordBelowThreshold.load());
    EXPECT_GT (p.recordedSamples.load(), afterVoice);
}

TEST (LiveRecording, TakesOfTwoSecondsOrLessAreCancelled)
{
    struct Row { double seconds; bool finishes; };
    for (const auto& row : { Row { 0.0, false }, Row { 2.0, false }, Row { 2.05, true } })
    {
        LoggedProcessor logged (44100.0, 2, 441);
        auto& p = *logged.processor;
        p.armRecording();
        if (row.seconds > 0.0)
        {
            logged.play (0.01, 0.3f);
            logged.play (row.seconds, 0.3f);
        }

        p.stopRecording();
        if (row.finishes)
        {
            EXPECT_EQ (p.getStatusType(), 2) << row.seconds;
            EXPECT_EQ (stateWord(), "FINISHING");
            pumpUntil ([&] { return logged.takeReports > 0; }, analysisTimeoutMs);
        }
        else
        {
            EXPECT_EQ (p.getStatusType(), 3) << row.seconds;
            EXPECT_EQ (p.getStatusText(), "Take too short (2 seconds or less). Please sing longer.");
            EXPECT_EQ (stateWord(), "0");
            EXPECT_TRUE (p.sourceFilePath.isEmpty());
        }
        EXPECT_FALSE (p.recordArmed.load());
        EXPECT_FALSE (p.chainSuspended.load());
    }
}

TEST (LiveRecording, ReArmingDropsTheEarlierTakesResult)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.armRecording();
    logged.play (0.01, 0.3f);
    logged.play (3.0, 0.3f);
    p.stopRecording();
    ASSERT_EQ (p.getStatusType(), 2);

    p.armRecording();                 // while the first take is analysed
    ASSERT_EQ (p.getStatusType(), 6);
    pumpFor (3000);

    EXPECT_EQ (logged.takeReports, 0);
    EXPECT_FALSE (p.referenceProfile.valid);   // the earlier take chooses no reference either
    EXPECT_FALSE (p.sourceProfile.valid);
    EXPECT_FALSE (p.sourceStats.valid);
    EXPECT_TRUE (p.recordArmed.load());
    EXPECT_EQ (p.recordBuffer.size(), (size_t) TakeRecorder::minimumBufferSamples);   // the new take's buffer
    EXPECT_EQ (p.getStatusType(), 6);

    // The new take still works from start to end.
    logged.play (0.01, 0.3f);
    logged.play (3.0, 0.3f);
    p.stopRecording();
    ASSERT_TRUE (pumpUntil ([&] { return logged.takeReports == 1; }, analysisTimeoutMs));
    EXPECT_EQ (logged.typeAtTakeReport, 4);
}

TEST (LiveRecording, StoppingWhileArmedCancels)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.stopRecording();                // idle: nothing at all
    EXPECT_NE (p.getStatusType(), 3);

    p.armRecording();
    logged.play (0.2, 0.0f);
    p.stopRecording();
    EXPECT_EQ (p.getStatusType(), 3);
    EXPECT_EQ (stateWord(), "0");
    EXPECT_FALSE (p.chainSuspended.load());
    pumpFor (50);
    EXPECT_EQ (logged.takeReports, 0);
}

TEST (LiveRecording, LoadingAStateEndsAnArmedTakeForTheController)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.armRecording();
    EXPECT_EQ (stateWord(), "WAITING");

    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.recordArmed.load());
    EXPECT_EQ (stateWord(), "0");
}

TEST (LiveRecording, ArmingAndStoppingWhileBlocksRunElsewhere)
{
    LoggedProcessor logged (44100.0, 2, 256);
    auto& p = *logged.processor;
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int position = 0;
        while (running.load())
        {
            // Alternating voice and near-silence so that takes start, drop blocks and collect.
            const bool voice = (position / 8192) % 3 != 2;
            fillVoice (buffer, position, 44100.0, 120.0, voice ? 0.3f : 0.001f);
            p.processBlock (buffer, midi);
            position += 256;
            blocks.fetch_add (1);
        }
    });

    std::mt19937 random (5);
    for (int round = 0; round < 40; ++round)
    {
        p.armRecording();
        pumpFor (1 + (int) (random() % 30));
        p.stopRecording();
        pumpFor ((int) (random() % 5));
    }

    running.store (false);
    audio.join();
    p.stopRecording();
    pumpFor (200);

    EXPECT_GT (blocks.load(), 100);
    EXPECT_FALSE (p.recordArmed.load());
    EXPECT_FALSE (p.recording.load());
    EXPECT_FALSE (p.chainSuspended.load());
    const std::set<std::string> words { "0", "WAITING", "RECORDING", "FINISHING" };
    EXPECT_EQ (words.count (stateWord()), 1u);
}

//==============================================================================
namespace
{
/** Occupies every thread of a pool until released, so that jobs added meanwhile wait in line. */
class PoolHold
{
public:
    explicit PoolHold (juce::ThreadPool& poolToHold) : pool (poolToHold)
    {
        const auto threads = pool.getNumThreads();
        for (int i = 0; i < threads; ++i)
            pool.addJob ([this] { ++holding; released.wait (-1); });

        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (holding.load() < threads && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
        EXPECT_EQ (holding.load(), threads) << "the pool's threads were not all free to hold";
    }

    ~PoolHold() { released.signal(); }

private:
    juce::ThreadPool& pool;
    std::atomic<int> holding { 0 };
    juce::WaitableEvent released { true };
};

/** Waits, without running the message loop, until the pool has no job left: what its jobs post
    to the message thread is then queued and runs at the next pump. */
bool poolFinishes (juce::ThreadPool& pool)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) analysisTimeoutMs;
    while (pool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
    return pool.getNumJobs() == 0;
}

enum class ArmedBefore { curveInstalled, outcomeApplied };
} // namespace

class StaleMatch : public ::testing::TestWithParam<ArmedBefore> {};

// A take's match runs its halves on the pool. A new take armed while one of them is in flight
// owns the chain: the old match neither installs its curve nor applies its outcome, the status
// stays "waiting for signal", the reverb and delay stay as they are and the old take is never
// reported.
TEST_P (StaleMatch, IsDroppedWhenANewTakeIsArmedMeanwhile)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.reverbEnabled.store (false);
    p.tempoDelay.setEnabled (false);
    const auto brightnessBefore = p.matchEq.getBrightness();

    p.armRecording();
    logged.play (0.01, 0.3f);
    logged.play (3.0, 0.3f);
    p.stopRecording();

    // The take's analysis ends by posting its report (its request for the built-in reference,
    // posted before, goes unanswered until then and times out); with the pool held, the match
    // that the report starts leaves its first job waiting in line.
    ASSERT_TRUE (poolFinishes (p.pool));
    auto hold = std::make_unique<PoolHold> (p.pool);
    pumpFor (100);
    ASSERT_EQ (p.getStatusType(), 7) << logged.typesText();

    if (GetParam() == ArmedBefore::outcomeApplied)
    {
        // Let the curve in, holding the render behind it.
        hold.reset();
        ASSERT_TRUE (poolFinishes (p.pool));
        hold = std::make_unique<PoolHold> (p.pool);
        pumpFor (100);
        ASSERT_FLOAT_EQ (p.matchEq.getBrightness(), 6.0f) << "the curve was not installed";
    }

    p.armRecording();
    ASSERT_EQ (p.getStatusType(), 6);
    const auto waitingText = p.getStatusText();
    const auto bandsAfterArming = p.matchEq.getBands();

    hold.reset();
    ASSERT_TRUE (poolFinishes (p.pool));
    pumpFor (100);
    ASSERT_TRUE (poolFinishes (p.pool));
    pumpFor (100);

    EXPECT_EQ (p.getStatusType(), 6) << logged.typesText();
    EXPECT_EQ (p.getStatusText(), waitingText);
    EXPECT_EQ (logged.takeReports, 0);
    EXPECT_FALSE (p.reverbEnabled.load());
    EXPECT_FALSE (p.tempoDelay.isEnabled());
    EXPECT_TRUE (p.recordArmed.load());
    EXPECT_EQ (stateWord(), "WAITING");
    for (int band = 0; band < MatchEq::numBands; ++band)
        EXPECT_FLOAT_EQ (p.matchEq.getBand (band).gain, bandsAfterArming[(size_t) band].gain) << band;
    if (GetParam() == ArmedBefore::curveInstalled)
        EXPECT_FLOAT_EQ (p.matchEq.getBrightness(), brightnessBefore);

    // The new take still goes from start to end.
    logged.play (0.01, 0.3f);
    logged.play (3.0, 0.3f);
    p.stopRecording();
    ASSERT_TRUE (pumpUntil ([&] { return logged.takeReports == 1; }, analysisTimeoutMs));
    EXPECT_EQ (logged.typeAtTakeReport, 4);
}

INSTANTIATE_TEST_SUITE_P (ArmPoints, StaleMatch,
                          ::testing::Values (ArmedBefore::curveInstalled, ArmedBefore::outcomeApplied),
                          [] (const auto& info)
                          { return std::string (info.param == ArmedBefore::curveInstalled ? "BeforeTheCurve" : "BeforeTheOutcome"); });
