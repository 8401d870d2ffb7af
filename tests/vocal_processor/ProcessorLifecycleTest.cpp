// Life cycle of the vocal processor: construction and destruction leave no thread behind and are
// bounded in time, prepare and release alternate, buses and the bypass parameter are as declared.
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/PoolRetirement.h"
#include "tests/support/LoopbackHttpServer.h"
#include "vocal/analysis/ReferencePresetManager.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/services/CatalogueFetch.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The catalogue is fetched once per process: each test starts as a new process would.
static veltrane::test::BeforeEachTest freshCatalogue { [] { melisorn::CatalogueClaim::resetForTests(); } };

namespace
{
std::vector<std::string> threadsOfThisProcess()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (entry.path() / "comm");
        std::string name;
        std::getline (comm, name);
        names.push_back (name);
    }
    std::sort (names.begin(), names.end());
    return names;
}

// JUCE's threads are detached: one that has returned from its run function may stay listed for a
// moment while the system tears it down. Waits up to a second for the list to settle.
std::vector<std::string> threadsOnceSettled (const std::vector<std::string>& expected)
{
    auto names = threadsOfThisProcess();
    for (int attempt = 0; attempt < 100 && names != expected; ++attempt)
    {
        juce::Thread::sleep (10);
        names = threadsOfThisProcess();
    }
    return names;
}

struct SlowJob : juce::ThreadPoolJob
{
    explicit SlowJob (juce::WaitableEvent& startedEvent) : juce::ThreadPoolJob ("slow"), started (startedEvent) {}
    JobStatus runJob() override
    {
        started.signal();
        // Runs until asked to stop, as an analysis job does.
        while (! shouldExit())
            juce::Thread::sleep (5);
        return jobHasFinished;
    }

    juce::WaitableEvent& started;
};
} // namespace

// The framework's pool kills any thread that has not stopped 500 ms after being asked, which aborts
// the host; a loaded machine can keep a sleeping worker from running that long. Retired threads
// end by themselves, before the pool is destroyed: nothing is left for it to stop (without the
// retirement they would wait for jobs for ever, and the list would never settle).
TEST (ProcessorLifecycle, PoolThreadsEndByThemselvesBeforeThePoolGoes)
{
    const auto before = threadsOfThisProcess();
    {
        juce::ThreadPool pool (4);
        std::atomic<int> ran { 0 };
        for (int i = 0; i < 8; ++i)
            pool.addJob ([&ran] { ++ran; });

        EXPECT_TRUE (melisorn::retirePoolThreads (pool, 20000));
        EXPECT_EQ (ran.load(), 8) << "jobs already queued ran first";
        auto settled = threadsOfThisProcess();
        for (int attempt = 0; attempt < 2000 && settled != before; ++attempt)
        {
            juce::Thread::sleep (5);
            settled = threadsOfThisProcess();
        }
        EXPECT_EQ (settled, before) << "every pool thread ended on its own";
    }
}

TEST (ProcessorLifecycle, ConstructedAndDeletedWithoutPrepareLeavesNoThreadAndIsQuick)
{
    const auto before = threadsOfThisProcess();
    const auto start = std::chrono::steady_clock::now();
    {
        OrbelinProcessor processor;
        EXPECT_FALSE (processor.isReady());
        EXPECT_FALSE (processor.haveServicesStarted());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ (threadsOnceSettled (before), before);
    EXPECT_LT (elapsed, std::chrono::seconds (2));
}

TEST (ProcessorLifecycle, RunningPoolJobIsStoppedAndDestructionIsBounded)
{
    const auto before = threadsOfThisProcess();
    auto processor = std::make_unique<OrbelinProcessor>();
    processor->prepareToPlay (48000.0, 512);
    auto alive = processor->getAliveFlag();

    // Running, not only queued, when the processor goes.
    juce::WaitableEvent started;
    processor->getPool().addJob (new SlowJob (started), true);
    ASSERT_TRUE (started.wait (30000));

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE (alive->load());
    EXPECT_LT (elapsed, std::chrono::seconds (2));
    EXPECT_EQ (threadsOnceSettled (before), before);
}

TEST (ProcessorLifecycle, PrepareAndReleaseAlternate)
{
    OrbelinProcessor processor;
    for (int round = 0; round < 3; ++round)
    {
        processor.prepareToPlay (44100.0 + round * 4000.0, 256);
        EXPECT_TRUE (processor.isReady());
        EXPECT_DOUBLE_EQ (processor.currentSampleRate, 44100.0 + round * 4000.0);
        EXPECT_EQ (processor.recordLimitSamples, (int) ((44100.0 + round * 4000.0) * 20.0));
        processor.releaseResources();
        EXPECT_FALSE (processor.isReady());
    }
    EXPECT_TRUE (processor.haveServicesStarted());
}

TEST (ProcessorLifecycle, NonsenseSampleRateIsReplacedByAUsableOne)
{
    OrbelinProcessor processor;
    processor.prepareToPlay (0.0, 0);
    EXPECT_DOUBLE_EQ (processor.currentSampleRate, 44100.0);
    processor.prepareToPlay (std::nan (""), -5);
    EXPECT_DOUBLE_EQ (processor.currentSampleRate, 44100.0);
}

TEST (ProcessorLifecycle, UnpreparedProcessorClearsItsOutput)
{
    OrbelinProcessor processor;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (ProcessorLifecycle, BusLayouts)
{
    OrbelinProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const struct { juce::AudioChannelSet in, out; bool accepted; } cases[] = {
        { stereo, stereo, true }, { mono, mono, true }, { mono, stereo, false }, { stereo, mono, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorLifecycle, BypassParameterIsOurs)
{
    OrbelinProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor.parameters.getParameter ("bypass"));
    EXPECT_EQ (processor.getParameters().size(), 101);
}

TEST (ProcessorLifecycle, SetParameterNotifyingHostByIdAndUnknownIdIgnored)
{
    OrbelinProcessor processor;
    processor.setParameterNotifyingHost ("reverbEnabled", 1.0f);
    EXPECT_TRUE (processor.reverbEnabled.load());
    EXPECT_EQ (processor.parameters.getParameter ("reverbEnabled")->getValue(), 1.0f);
    processor.setParameterNotifyingHost ("notAParameter", 1.0f); // must simply do nothing
    EXPECT_EQ (processor.getParameters().size(), 101);
}

TEST (ProcessorLifecycle, PrepareAfterShutdownStartedDoesNothing)
{
    OrbelinProcessor processor;
    processor.shuttingDown.store (true);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.isReady());
    processor.shuttingDown.store (false);
}

TEST (ProcessorLifecycle, StartsWithMessageOneAndDeletesOnlyItsOwnTemporaryFiles)
{
    auto first = std::make_unique<OrbelinProcessor>();
    OrbelinProcessor second;
    EXPECT_TRUE (first->getStatusText().isNotEmpty());
    EXPECT_EQ (first->getStatusText(), getLanguageText (1));

    auto& files = melisorn::TempFileManager::getInstance();
    const auto firstCopy = files.makeWavPath ("src", ".wav", first.get());
    const auto secondCopy = files.makeWavPath ("src", ".wav", &second);
    ASSERT_TRUE (firstCopy.replaceWithText ("a"));
    ASSERT_TRUE (secondCopy.replaceWithText ("b"));

    first.reset();
    EXPECT_FALSE (firstCopy.exists());
    EXPECT_TRUE (secondCopy.existsAsFile());
}

TEST (ProcessorLifecycle, TheFirstPrepareFetchesTheReferenceCatalogueOnce)
{
    veltrane::test::LoopbackHttpServer server;
    server.route ("/dadazivo/plugin_preset/PellarinVocal/preset.ini", { 200, "[Presets]\nStudio.vstpreset\n" });
    setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);

    // The library is one per process: this test needs a process of its own (CTest runs each
    // test so), or an earlier prepare in the same process has already fetched the catalogue.
    auto& library = melisorn::ReferencePresetManager::getInstance();
    {
        OrbelinProcessor first, second;
        first.prepareToPlay (48000.0, 512);
        second.prepareToPlay (48000.0, 512);
        // Generous bound: a loaded two-core machine can take seconds to run the fetch thread.
        for (int wait = 0; wait < 3000 && ! library.catalogueReady.load(); ++wait)
            juce::Thread::sleep (5);
    }
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);

    ASSERT_TRUE (library.catalogueReady.load());
    EXPECT_TRUE (library.isOnline.load());
    ASSERT_EQ (library.copyPresetList().size(), 1u);
    EXPECT_EQ (library.copyPresetList()[0].name, "Studio");
    EXPECT_EQ (server.requestCount ("/dadazivo/plugin_preset/PellarinVocal/preset.ini"), 1);
}

TEST (ProcessorLifecycle, OfflineTheCatalogueFallsBackToTheBuiltInProfiles)
{
    auto& library = melisorn::ReferencePresetManager::getInstance();
    {
        OrbelinProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        // As generous as above: the refused connection is quick, the fetch thread may not be.
        for (int wait = 0; wait < 3000 && ! library.catalogueReady.load(); ++wait)
            juce::Thread::sleep (5);
    }
    ASSERT_TRUE (library.catalogueReady.load());
    EXPECT_FALSE (library.isOnline.load());
    const auto list = library.copyPresetList();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].file, "Giong Nam.vstpreset");
    EXPECT_EQ (list[1].file, "Giong Nu.vstpreset");
}
