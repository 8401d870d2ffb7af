// The update checker: version rules, check intervals, the settings file shared by instances, and
// checks and downloads against a loopback service.
#include "ServiceTestSupport.h"
#include "vocal/services/AutoUpdater.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

using namespace melisorn;
using melisorn::test::answer;
using melisorn::test::LocalService;
using melisorn::test::pumpFor;
using melisorn::test::pumpUntil;

namespace
{
// Paths the updater requests from the loopback service: the version file with its changelog, and
// the installer. Each case routes its own answers to them.
const std::string changelogPath = "/dadazivo/plugin_download/PellarinVocal/changelog.txt";
const std::string installerPath = "/dadazivo/plugin_download/PellarinVocal/Melisorn_setup.exe";
// The checksum is looked for next to the installer, under the installer's path plus ".sha256". A
// ready download must have requested it exactly once.
const std::string checksumPath = installerPath + ".sha256";

/** Everything the callbacks delivered; shared so that it outlives the updater. */
struct Events
{
    // One counter per callback. total() adds them to the status texts, so any delivery at all,
    // including one after the updater is gone, changes the sum.
    int updateAvailable = 0, noUpdate = 0, downloadsEnded = 0, progressCalls = 0;
    UpdateVersionInfo found;
    bool downloadSucceeded = false;
    juce::String downloadMessage;
    juce::StringArray statusTexts;
    // -1 means no progress call arrived yet. A ready download must leave it at exactly 1.0.
    float lastFraction = -1.0f;

    int total() const { return updateAvailable + noUpdate + downloadsEnded + progressCalls + statusTexts.size(); }
};

// Wires every callback into one Events object. The lambdas capture the shared_ptr, so the object
// stays valid when the updater is destroyed before the test reads it. Call this before startRun or
// startDownload, or early callbacks are missed.
std::shared_ptr<Events> listen (AutoUpdater& updater)
{
    auto events = std::make_shared<Events>();
    updater.onUpdateAvailable = [events] (const UpdateVersionInfo& info) { ++events->updateAvailable; events->found = info; };
    updater.onNoUpdateAvailable = [events] { ++events->noUpdate; };
    updater.onDownloadComplete = [events] (bool ok, const juce::String& message)
    {
        ++events->downloadsEnded;
        events->downloadSucceeded = ok;
        events->downloadMessage = message;
    };
    updater.onDownloadProgress = [events] (float fraction, const juce::String&) { ++events->progressCalls; events->lastFraction = fraction; };
    updater.onStatusMessage = [events] (const juce::String& text) { events->statusTexts.add (text); };
    return events;
}

// Writes the settings in the layout the updater reads: an UpdateSettings root with skippedVersion
// and lastCheckTime. The parent folder is created first because it may not exist yet. A failed
// ASSERT here only returns from this helper.
void writeSettings (const juce::File& file, const juce::String& skipped, juce::int64 lastCheck)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::XmlElement root ("UpdateSettings");
    root.setAttribute ("skippedVersion", skipped);
    root.setAttribute ("lastCheckTime", juce::String (lastCheck));
    ASSERT_TRUE (file.replaceWithText (root.toString()));
}

// Asks an updater for its settings path, so the tests write the same file that real instances
// read.
juce::File settingsFile()
{
    return AutoUpdater (UpdaterConfig::forMelisorn()).getSettingsFile();
}

// Random(7) is seeded, so every run gets the same bytes, and the checksum and the stored-file
// comparison are reproducible. Random rather than zero bytes means a misplaced or dropped byte
// changes the content.
std::string installerBytes (size_t size)
{
    std::string bytes (size, '\0');
    juce::Random random (7);
    for (auto& byte : bytes)
        byte = (char) random.nextInt (256);
    return bytes;
}

// The hex SHA-256 of the bytes, the same digest text a published .sha256 file carries.
std::string sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}
}

//==============================================================================
TEST (AutoUpdater, VersionsCompareAsNumbersPartByPart)
{
    struct Case { const char* candidate; const char* current; bool newer; };
    const Case cases[] = {
        { "3.1.7", "3.1.6", true },
        { "3.1.6", "3.1.6", false },
        { "3.1.5", "3.1.6", false },
        { "3.1.6b", "3.1.6", false },     // letters after the digits do not count
        { "3.1.6.0", "3.1.6", false },    // a missing part counts 0
        { "3.10", "3.2", true },          // numbers, not text
        { "3.1", "3.1.0", false },
        { "3.1.0", "3.1", false },
        { "4", "3.99.99", true },
        { " 3.2", "3.1", true },
        { "3..2", "3.0.1", true },        // an empty part reads 0
        { "", "3.1.6", false },
        { "3.1.6", "", true },
        { "-1", "0", false },
        // server text far past int's range saturates instead of overflowing
        { "3.99999999999999999999", "3.2147483647", false },
        { "3.99999999999999999999", "3.2147483646", true },
        { "3.-99999999999999999999", "3.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;

    struct Parse { const char* text; int value; };
    // The reader skips leading spaces, takes one optional sign, then digits up to the first
    // non-digit, and gives 0 when no digit comes first. Out-of-range values clamp: 2147483648
    // gives INT_MAX and -2147483649 gives INT_MIN, while -2147483648 fits exactly.
    const Parse parses[] = { { "12", 12 }, { "  7x", 7 }, { "+5", 5 }, { "-3", -3 }, { "b3", 0 }, { "", 0 },
                             { "2147483648", INT_MAX }, { "-2147483649", INT_MIN }, { "-2147483648", INT_MIN } };
    for (const auto& p : parses)
        EXPECT_EQ (parseLeadingInt (p.text), p.value) << p.text;
}

TEST (AutoUpdater, VersionFileAndSizeTexts)
{
    struct Case { const char* text; const char* version; const char* changelog; };
    // The version is the trimmed first line. A "---" line separates it from the changelog, whose
    // lines come back joined by "\n" even when sent with "\r\n". A bare "\r" also ends a line.
    // Without the rule, the remaining lines are the changelog.
    const Case cases[] = {
        { "3.1.7\n---\nFaster match\nNew reverb\n", "3.1.7", "Faster match\nNew reverb" },
        { " 3.1.7 \r\n---\r\nOne\r\nTwo", "3.1.7", "One\nTwo" },
        { "3.1.7\rnotes without a rule", "3.1.7", "notes without a rule" },
        { "3.1.7", "3.1.7", "" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto file = VersionFile::parse (c.text);
        EXPECT_EQ (file.version, c.version) << c.text;
        EXPECT_EQ (file.changelog, c.changelog) << c.text;
    }

    struct Size { juce::int64 bytes; const char* text; };
    // Worked sizes: 1536 / 1024 = 1.5 KB; 52428800 = 50 × 1024 × 1024, shown as 50.0 MB;
    // 1073741824 + 268435456 is 1.25 × 1024³, shown as 1.25 GB. Below 1024 the plain byte count is
    // shown.
    const Size sizes[] = { { 0, "0 B" }, { 1023, "1023 B" }, { 1536, "1.5 KB" }, { 52428800, "50.0 MB" },
                           { (juce::int64) 1073741824 + 268435456, "1.25 GB" } };
    for (const auto& s : sizes)
        EXPECT_EQ (describeByteCount (s.bytes), s.text);
}

TEST (AutoUpdater, AutomaticChecksAreDueOncePerInterval)
{
    // Taken once before the loop. Each case builds a fresh updater, and its getLastCheckTime must
    // equal the written value, so the settings are read when the updater is constructed.
    const auto now = juce::Time::currentTimeMillis();
    const juce::int64 hour = 3600 * 1000;
    struct Case { juce::int64 lastCheck; bool due; const char* what; };
    // The interval is 24 hours. The 24-hour case is one second past it, which keeps that case
    // clear of the boundary. A time in the future counts as due, so a clock set back cannot hold
    // off checks until it catches up.
    const Case cases[] = {
        { 0, true, "never checked" },
        { now - 23 * hour, false, "23 hours ago" },
        { now - 24 * hour - 1000, true, "24 hours ago" },
        { now - 30 * 24 * hour, true, "a month ago" },
        { now + 48 * hour, true, "in the future: the clock was set back" },
    };
    const auto file = settingsFile();
    for (const auto& c : cases)
    {
        writeSettings (file, {}, c.lastCheck);
        AutoUpdater updater (UpdaterConfig::forMelisorn());
        EXPECT_EQ (updater.getLastCheckTime(), c.lastCheck) << c.what;
        EXPECT_EQ (updater.shouldCheckForUpdates(), c.due) << c.what;
    }
}

TEST (AutoUpdater, ChecksReportWhatTheServiceOffers)
{
    struct Case
    {
        const char* what;
        veltrane::test::ScriptedResponse response;
        const char* skipped;
        bool offered;
    };
    // The server stops after 6 bytes, so only "3.1.9\n" arrives out of the announced length. The
    // version is readable, yet it must not be offered.
    auto cutOff = answer (200, "3.1.9\n---\nA much longer set of notes than arrives");
    cutOff.cutOffAfterBytes = 6;
    // "skipped" is newer but equals the stored skippedVersion. The 404 case carries a
    // newer-looking body, so the status must be checked before the body is trusted.
    const Case cases[] = {
        { "newer", answer (200, "3.1.7\n---\nFaster match\nNew reverb"), "", true },
        { "same version", answer (200, "3.1.6\n---\nNothing new"), "", false },
        { "letters only", answer (200, "3.1.6b"), "", false },
        { "older", answer (200, "3.0.9"), "", false },
        { "skipped", answer (200, "3.1.7"), "3.1.7", false },
        { "error page with a version-like body", answer (404, "3.9.9"), "", false },
        { "body shorter than announced", cutOff, "", false },
        { "empty", answer (200, ""), "", false },
    };

    for (const auto& c : cases)
    {
        LocalService service;
        // A fresh service per case keeps request counts at zero and keeps routes from carrying
        // over.
        service.server.route (changelogPath, c.response);
        // lastCheckTime 0 reads as never checked, so the final shouldCheckForUpdates reflects only
        // this run.
        writeSettings (settingsFile(), c.skipped, 0);

        AutoUpdater updater (UpdaterConfig::forMelisorn());
        auto events = listen (updater);
        ASSERT_TRUE (updater.startRun (UpdateRunMode::checkOnly)) << c.what;
        // Waits for the first result callback. The extra 20 ms then lets any duplicate callback
        // arrive, so the exact counts below would catch it.
        ASSERT_TRUE (pumpUntil ([&] { return events->updateAvailable + events->noUpdate > 0; })) << c.what;
        pumpFor (20);

        EXPECT_EQ (events->updateAvailable, c.offered ? 1 : 0) << c.what;
        EXPECT_EQ (events->noUpdate, c.offered ? 0 : 1) << c.what;
        EXPECT_EQ (updater.isUpdateAvailable(), c.offered) << c.what;
        // a check never fetches the installer
        EXPECT_EQ (service.server.requestCount (installerPath), 0) << c.what;
        EXPECT_EQ (events->downloadsEnded, 0) << c.what;
        if (c.offered)
        {
            EXPECT_EQ (events->found.version, "3.1.7");
            EXPECT_EQ (events->found.changelog, "Faster match\nNew reverb");
            EXPECT_EQ (events->found.downloadUrl, juce::String (service.server.baseUrl() + installerPath));
        }

        // Only an answer that could be read counts as a check for the interval.
        const bool answered = c.response.status == 200 && c.response.cutOffAfterBytes < 0 && ! c.response.body.empty();
        EXPECT_EQ (updater.shouldCheckForUpdates(), ! answered) << c.what;
    }
}

TEST (AutoUpdater, ASkipSurvivesAnotherInstanceClosing)
{
    const auto file = settingsFile();
    writeSettings (file, {}, 0);
    const auto earlier = juce::Time::currentTimeMillis() - 3600 * 1000;
    {
        // The second instance is held in a unique_ptr so it can close mid-scope while the first is
        // still open. The first closes at the brace.
        AutoUpdater first (UpdaterConfig::forMelisorn());
        auto second = std::make_unique<AutoUpdater> (UpdaterConfig::forMelisorn());

        first.skipVersion ("3.1.7");
        EXPECT_FALSE (first.isUpdateAvailable());

        // Another instance stored a check meanwhile; neither close may lose the other's value.
        writeSettings (file, "3.1.7", earlier);
        second.reset();
    }

    AutoUpdater reader (UpdaterConfig::forMelisorn());
    EXPECT_EQ (reader.getSkippedVersion(), "3.1.7");
    EXPECT_EQ (reader.getLastCheckTime(), earlier);

    // The stored layout: the root element and its two attributes, in this order.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UpdateSettings");
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "skippedVersion");
    EXPECT_EQ (xml->getAttributeName (1), "lastCheckTime");

    // A file that is not XML reads as nothing stored.
    ASSERT_TRUE (file.replaceWithText ("lastCheckTime=99999"));
    AutoUpdater fresh (UpdaterConfig::forMelisorn());
    EXPECT_EQ (fresh.getSkippedVersion(), "");
    EXPECT_EQ (fresh.getLastCheckTime(), 0);
}

TEST (AutoUpdater, AnInstallerIsReadyOnlyWhenCompleteAndMatchesAnyPublishedChecksum)
{
    // 300 KiB, so the transfer spans many reads and progress calls.
    const auto body = installerBytes (300 * 1024);
    struct Case
    {
        const char* what;
        veltrane::test::ScriptedResponse installer;
        veltrane::test::ScriptedResponse checksum;
        bool ready;
    };
    auto cutOff = answer (200, body);
    // Stops after 100 KiB, a third of the announced length.
    cutOff.cutOffAfterBytes = 100 * 1024;
    // A missing checksum (404 or 410) still allows ready, but a failed fetch (500) or a text that
    // is not a digest refuses. An empty installer is refused even with a matching digest. The
    // first checksum uses the "digest  filename" line layout.
    const Case cases[] = {
        { "complete and verified", answer (200, body), answer (200, sha256Of (body) + "  Melisorn_setup.exe\n"), true },
        { "not found", answer (404, body), answer (200, sha256Of (body)), false },
        { "server error", answer (500, body), answer (200, sha256Of (body)), false },
        { "cut off before its length", cutOff, answer (200, sha256Of (body)), false },
        { "checksum differs", answer (200, body), answer (200, sha256Of (body + "x")), false },
        { "no checksum published", answer (200, body), answer (404, "not found"), true },
        { "checksum gone", answer (200, body), answer (410, "gone"), true },
        { "checksum unreadable", answer (200, body), answer (500, sha256Of (body)), false },
        { "checksum malformed", answer (200, body), answer (200, "abc123"), false },
        { "empty installer", answer (200, ""), answer (200, sha256Of ("")), false },
        { "empty installer, no checksum", answer (200, ""), answer (404, "not found"), false },
        { "cut off, no checksum", cutOff, answer (404, "not found"), false },
    };

    for (const auto& c : cases)
    {
        LocalService service;
        service.server.route (changelogPath, answer (200, "3.1.7\n---\nNotes"));
        service.server.route (installerPath, c.installer);
        service.server.route (checksumPath, c.checksum);
        writeSettings (settingsFile(), {}, 0);

        AutoUpdater updater (UpdaterConfig::forMelisorn());
        const auto target = updater.getUpdatesFolder().getChildFile ("Melisorn_setup.exe");
        // A stale installer sits at the target, so a failure must remove it and a success must
        // overwrite it.
        ASSERT_TRUE (target.replaceWithText ("an installer left from an earlier download"));

        auto events = listen (updater);
        ASSERT_TRUE (updater.startDownload()) << c.what;
        ASSERT_TRUE (pumpUntil ([&] { return events->downloadsEnded > 0; })) << c.what;
        // Lets the run's thread finish before files and counts are inspected.
        ASSERT_TRUE (updater.waitForRunToEnd (10000));
        pumpFor (20);

        EXPECT_EQ (events->updateAvailable, 0) << c.what;   // a downloading run does not ask
        EXPECT_EQ (events->downloadSucceeded, c.ready) << c.what;
        // The installer is written through a sibling ".part" file, and no such file may remain
        // after either outcome.
        EXPECT_FALSE (target.getSiblingFile ("Melisorn_setup.exe.part").exists()) << c.what;
        if (c.ready)
        {
            EXPECT_EQ (events->downloadMessage, "Version 3.1.7 is ready to install.");
            EXPECT_EQ (updater.getInstallerFile(), target);
            juce::MemoryBlock stored;
            ASSERT_TRUE (target.loadFileAsData (stored));
            EXPECT_TRUE (stored.matches (body.data(), body.size())) << c.what;
            EXPECT_FLOAT_EQ (events->lastFraction, 1.0f);
            EXPECT_EQ (updater.getUpdateInfo().fileSize, (juce::int64) body.size());
            EXPECT_EQ (service.server.requestCount (checksumPath), 1) << c.what;   // looked for, once
            // the folder is this user's alone
            EXPECT_EQ (std::filesystem::status (updater.getUpdatesFolder().getFullPathName().toStdString()).permissions()
                           & std::filesystem::perms::all,
                       std::filesystem::perms::owner_all);
        }
        else
        {
            // Every failure ends with the same fixed text. The detail only appears through status
            // messages, which must not be empty.
            EXPECT_EQ (events->downloadMessage, AutoUpdater::failedDownloadText) << c.what;
            EXPECT_FALSE (target.exists()) << c.what;
            EXPECT_EQ (updater.getInstallerFile(), juce::File()) << c.what;
            EXPECT_FALSE (events->statusTexts.isEmpty()) << c.what;
        }
    }
}

TEST (AutoUpdater, TwoInstancesNeverWriteOneInstallerAtOnce)
{
    LocalService service;
    service.server.route (changelogPath, answer (200, "3.1.7"));
    // The silent route accepts the request and never answers, so the first download stays in
    // progress.
    service.server.route (installerPath, melisorn::test::silent());

    AutoUpdater first (UpdaterConfig::forMelisorn());
    AutoUpdater second (UpdaterConfig::forMelisorn());
    auto firstEvents = listen (first);
    auto secondEvents = listen (second);

    ASSERT_TRUE (first.startDownload());
    // Waits until the first instance's request is at the server, so the second starts while the
    // first is mid-transfer.
    ASSERT_TRUE (pumpUntil ([&] { return service.server.requestCount (installerPath) == 1; }));

    // startDownload still returns true, but the run ends in failure without a second installer
    // request, and the first run is left undisturbed.
    ASSERT_TRUE (second.startDownload());
    ASSERT_TRUE (pumpUntil ([&] { return secondEvents->downloadsEnded > 0; }));
    EXPECT_FALSE (secondEvents->downloadSucceeded);
    EXPECT_EQ (service.server.requestCount (installerPath), 1);
    EXPECT_EQ (firstEvents->downloadsEnded, 0);
}

TEST (AutoUpdater, DestructionDuringASilentTransferIsBoundedAndDeliversNothing)
{
    struct Case { const char* what; std::string silentPath; UpdateRunMode mode; };
    // Each case leaves one transfer hanging: the changelog while checking, or the installer after
    // a readable changelog.
    const Case cases[] = {
        { "while checking", changelogPath, UpdateRunMode::checkOnly },
        { "while downloading", installerPath, UpdateRunMode::downloadNow },
    };
    for (const auto& c : cases)
    {
        LocalService service;
        service.server.route (changelogPath, answer (200, "3.1.7"));
        service.server.route (c.silentPath, melisorn::test::silent());
        const auto file = settingsFile();
        // Deleted so that the final existsAsFile shows the settings were written during or after
        // destruction.
        file.deleteFile();

        std::shared_ptr<Events> events;
        auto updater = std::make_unique<AutoUpdater> (UpdaterConfig::forMelisorn());
        events = listen (*updater);
        ASSERT_TRUE (updater->startRun (c.mode));
        ASSERT_TRUE (pumpUntil ([&] { return service.server.requestCount (c.silentPath) == 1; })) << c.what;
        // Lets callbacks already queued arrive, so deliveredBefore is a stable baseline.
        pumpFor (50);
        const auto deliveredBefore = events->total();

        const auto started = juce::Time::getMillisecondCounter();
        // Destruction must return within 6 seconds even though the hanging transfer never ends.
        updater.reset();
        EXPECT_LT (melisorn::test::elapsedSince (started), 6000u) << c.what;

        // Anything queued by the dying run would surface during this pump and change total().
        pumpFor (200);
        EXPECT_EQ (events->total(), deliveredBefore) << c.what;
        // No result of any kind may reach the callbacks, before or after destruction.
        EXPECT_EQ (events->downloadsEnded + events->noUpdate + events->updateAvailable, 0) << c.what;
        EXPECT_TRUE (file.existsAsFile()) << c.what;   // the settings are still written
    }
}
