// Start-up and teardown of the vocal processor's online services: one catalogue fetch per process,
// a check (never a download) at start-up, the telemetry identity only with consent, and no wait on
// a service that never answers. Each test starts as a new process would, so "once per process"
// starts afresh in each.
#include "ServiceTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/analysis/ReferencePresetManager.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageSettings.h"
#include "vocal/services/CatalogueFetch.h"
#include "vocal/services/MelisornServices.h"
#include "vocal/services/TelemetrySettings.h"

#include <gtest/gtest.h>

using namespace melisorn;
using melisorn::test::answer;
using melisorn::test::LocalService;
using melisorn::test::pumpFor;
using melisorn::test::pumpUntil;

// The catalogue is fetched once per process: each test starts as a new process would.
static veltrane::test::BeforeEachTest freshCatalogue { [] { melisorn::CatalogueClaim::resetForTests(); } };

namespace
{
const std::string cataloguePath = "/dadazivo/plugin_preset/PellarinVocal/preset.ini";
const std::string changelogPath = "/dadazivo/plugin_download/PellarinVocal/changelog.txt";
const std::string installerPath = "/dadazivo/plugin_download/PellarinVocal/Melisorn_setup.exe";

juce::StringArray catalogueFiles()
{
    juce::StringArray files;
    for (auto& entry : ReferencePresetManager::getInstance().copyPresetList())
        files.add (entry.file);
    return files;
}

const juce::StringArray builtInFiles { "Giong Nam.vstpreset", "Giong Nu.vstpreset" };

bool servicesSettled (OrbelinProcessor& processor)
{
    auto updater = processor.getAutoUpdater();
    return processor.getServices().isReady() && updater != nullptr && ! updater->isRunning();
}
}

TEST (ServiceStartup, OneCatalogueFetchPerProcessAndAStartUpCheckNeverDownloads)
{
    LocalService service;
    service.server.route (cataloguePath, answer (200, "[Presets]\nStudio.vstpreset\n"));
    service.server.route (changelogPath, answer (200, "3.1.7\n---\nNotes"));
    service.server.route (installerPath, answer (200, "installer"));

    auto& library = ReferencePresetManager::getInstance();
    OrbelinProcessor first;
    EXPECT_EQ (first.getAutoUpdater(), nullptr);

    first.prepareToPlay (48000.0, 512);
    first.prepareToPlay (44100.0, 256);
    first.startServices();   // what opening an editor does first; a second start does nothing
    ASSERT_TRUE (pumpUntil ([&] { return library.catalogueReady.load() && servicesSettled (first); }));

    // A second processor has its own checker, but the catalogue and a recent check are shared.
    OrbelinProcessor second;
    second.startServices();
    second.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return servicesSettled (second); }));
    pumpFor (100);

    EXPECT_EQ (service.server.requestCount (cataloguePath), 1);
    EXPECT_EQ (catalogueFiles(), juce::StringArray ("Studio.vstpreset"));
    EXPECT_NE (first.getAutoUpdater(), second.getAutoUpdater());

    EXPECT_EQ (service.server.requestCount (changelogPath), 1);
    EXPECT_TRUE (first.getAutoUpdater()->isUpdateAvailable());
    EXPECT_FALSE (second.getAutoUpdater()->shouldCheckForUpdates());
    EXPECT_EQ (service.server.requestCount (installerPath), 0);
}

TEST (ServiceStartup, TheTelemetryIdentityIsMadeOnlyWithConsent)
{
    for (const bool consent : { false, true })
    {
        ASSERT_TRUE (TelemetrySettings::setConsentGiven (consent));
        OrbelinProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (pumpUntil ([&] { return processor.getServices().isReady(); }));

        processor.telemetry.addProcessingSeconds (2.0);
        const auto report = processor.getServices().getTelemetry()->takeReport (true);
        const bool idStored = LanguageSettings::open()->containsKey (TelemetrySettings::installIdKey);
        EXPECT_EQ (idStored, consent);
        EXPECT_EQ (report.isObject(), consent);
        if (consent)
        {
            const auto id = TelemetrySettings::installId();
            EXPECT_EQ (report["email"].toString(), "anonymous_" + id);
            EXPECT_EQ (report["machineId"].toString(), id);
        }
    }

    // Agreeing later, while the processor runs, starts counting and reporting under the same id.
    ASSERT_TRUE (TelemetrySettings::setConsentGiven (false));
    OrbelinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return processor.getServices().isReady(); }));
    processor.telemetry.addProcessingSeconds (2.0);
    EXPECT_TRUE (processor.getServices().getTelemetry()->takeReport (true).isVoid());

    processor.getServices().setTelemetryConsent (true);
    EXPECT_TRUE (TelemetrySettings::isConsentGiven());
    processor.telemetry.addProcessingSeconds (2.0);
    const auto report = processor.getServices().getTelemetry()->takeReport (true);
    EXPECT_EQ (report["machineId"].toString(), TelemetrySettings::installId());
    EXPECT_DOUBLE_EQ ((double) report["audioProcessingTime"], 2.0);
}

TEST (ServiceStartup, ASilentServiceHoldsNeitherStartUpNorTeardownAndAnAbandonedFetchIsRetried)
{
    LocalService service;
    service.server.route (cataloguePath, melisorn::test::silent());
    service.server.route (changelogPath, melisorn::test::silent());
    auto& library = ReferencePresetManager::getInstance();

    struct Case { const char* what; bool fromEditor; };
    const Case cases[] = { { "started by prepareToPlay", false }, { "started by createEditor", true } };
    int expectedFetches = 0;
    // The changelog's request times out after 8 s, the catalogue's after 10 s.
    constexpr juce::uint32 unblockedBoundMs = 7500;
    for (const auto& c : cases)
    {
        auto processor = std::make_unique<OrbelinProcessor>();
        auto readyCalls = std::make_shared<int> (0);
        processor->servicesReadyCallback = [readyCalls] { ++*readyCalls; };

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        auto started = juce::Time::getMillisecondCounter();
        if (c.fromEditor)
            editor.reset (processor->createEditor());
        else
            processor->prepareToPlay (48000.0, 512);
        // Waiting for the silent service would take the request's whole timeout; anything well
        // short of it is the work of starting up, however slow a loaded machine (or the
        // sanitizers) make that.
        EXPECT_LT (melisorn::test::elapsedSince (started), unblockedBoundMs) << c.what;

        // Both transfers are in flight (an abandoned claim was given back, so each processor fetches).
        ++expectedFetches;
        ASSERT_TRUE (pumpUntil ([&] { return service.server.requestCount (cataloguePath) == expectedFetches
                                             && service.server.requestCount (changelogPath) == expectedFetches; }))
            << c.what;
        EXPECT_TRUE (CatalogueClaim::isClaimed()) << c.what;

        editor.reset();
        started = juce::Time::getMillisecondCounter();
        processor.reset();
        EXPECT_LT (melisorn::test::elapsedSince (started), unblockedBoundMs) << c.what;

        const auto callsAtTeardown = *readyCalls;
        pumpFor (200);
        EXPECT_EQ (*readyCalls, callsAtTeardown) << c.what;

        EXPECT_FALSE (CatalogueClaim::isClaimed()) << c.what;
        EXPECT_FALSE (library.catalogueReady.load()) << c.what;
        EXPECT_EQ (catalogueFiles(), builtInFiles) << c.what;
    }

    // The service answers again: the next processor fetches the catalogue.
    service.server.route (cataloguePath, answer (200, "[Presets]\nStudio.vstpreset\n"));
    OrbelinProcessor next;
    next.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return library.catalogueReady.load(); }));
    EXPECT_EQ (catalogueFiles(), juce::StringArray ("Studio.vstpreset"));
    EXPECT_EQ (service.server.requestCount (cataloguePath), expectedFetches + 1);
}

TEST (ServiceStartup, AClaimIsHeldOnlyByAFetchThatCompletes)
{
    auto& library = ReferencePresetManager::getInstance();

    struct Case { const char* what; bool runs; bool cancelled; bool completes; };
    const Case cases[] = {
        { "its task never ran", false, false, false },
        { "its transfer was cancelled", true, true, false },
        { "offline: the built-in profiles count as loaded", true, false, true },
    };
    for (const auto& c : cases)
    {
        auto claim = CatalogueClaim::tryClaim (library);
        ASSERT_NE (claim, nullptr) << c.what;
        EXPECT_EQ (CatalogueClaim::tryClaim (library), nullptr) << "one claim at a time: " << c.what;

        veltrane::platform::CancellationSource cancellation;
        if (c.cancelled)
            cancellation.cancel();
        if (c.runs)
            claim->fetch (cancellation);   // the service address is a closed port here
        EXPECT_EQ (claim->hasCompleted(), c.completes) << c.what;
        claim.reset();

        EXPECT_EQ (library.catalogueReady.load(), c.completes) << c.what;
        EXPECT_EQ (catalogueFiles(), builtInFiles) << c.what;
    }
    EXPECT_EQ (CatalogueClaim::tryClaim (library), nullptr) << "a loaded catalogue is not fetched again";
}
