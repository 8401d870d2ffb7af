// Damaged and hostile input to the services: answers that are not UTF-8 (repaired where they are
// only shown, refused where their content is used), the dismissed-news store against whatever
// sits at its path, the update settings file, and what counts as telemetry consent. Also run
// under ASan/UBSan.
#include "ServiceTestSupport.h"
#include "platform/Utf8Text.h"
#include "tests/support/HostileStates.h"
#include "tests/support/TestEnvironment.h"
#include "vocal/analysis/ReferencePresetManager.h"
#include "vocal/services/AutoUpdater.h"
#include "vocal/services/NewsAnnouncements.h"
#include "vocal/services/ui/InteractiveTutorial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace melisorn;
using melisorn::test::answer;
using melisorn::test::LocalService;
namespace fs = std::filesystem;

namespace
{
// U+FFFD, the character that invalid byte runs must turn into in texts that are only displayed.
const juce::String replacementCharacter = juce::String::charToString ((juce::juce_wchar) 0xFFFD);

/** A properties file of `count` keys with short names and empty values (40,479 fit in 1 MB). */
std::string manyKeys (size_t count)
{
    // Each entry is a self-closing VALUE element named by its index with no val attribute, so the
    // size of the document depends on count alone.
    std::string text = "<PROPERTIES>";
    for (size_t i = 0; i < count; ++i)
        text += "<VALUE name=\"" + std::to_string (i) + "\"/>";
    return text + "</PROPERTIES>";
}

/** Runs `open` on a thread; a FIFO that holds it is released (and the test fails) after 30 s. */
template <typename Open>
auto withoutBlocking (const fs::path& path, Open open)
{
    // std::launch::async puts open on its own thread, so a call stuck opening a FIFO cannot stall
    // the test thread.
    auto opened = std::async (std::launch::async, open);
    if (opened.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "opening blocked";
        // A non-blocking writer gives the reader that is stuck in open its other end, which lets
        // that open return so get() below can finish.
        const int release = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0)
            close (release);
    }
    // get() waits for the task either way and hands back its result, or rethrows what open threw.
    return opened.get();
}
}

//==============================================================================
TEST (ServiceInput, TextsThatAreOnlyShownAreRepaired)
{
    LocalService service;
    // The id, title and message each contain bytes that are not valid UTF-8. As the expected
    // values show, each bad run becomes one replacement character, including the incomplete run at
    // the end of message. The item stays valid because these fields are only displayed.
    service.server.route ("/dadazivo/plugin_download/PellarinVocal/News.ini",
                          answer (200, "enabled=1\nid=n\x80\ntitle=News \x80\nmessage=a\xE6\x97\n"));
    const auto item = fetchNews ("PellarinVocal", veltrane::platform::CancellationSource());
    EXPECT_TRUE (item.isValid());
    EXPECT_EQ (item.title, "News " + replacementCharacter);
    EXPECT_EQ (item.id, "n" + replacementCharacter);
    EXPECT_EQ (item.message, "a" + replacementCharacter);
}

TEST (ServiceInput, ACatalogueThatIsNotUtf8IsRefused)
{
    LocalService service;
    const std::string path = std::string (ReferencePresetManager::servicePath) + "preset.ini";
    ReferencePresetManager manager ({});

    // A single invalid byte in a catalogue name makes downloadCatalogue fail and leaves the
    // manager offline; the name is not repaired.
    service.server.route (path, answer (200, "[Presets]\nA\x80.vstpreset\n"));
    EXPECT_FALSE (manager.downloadCatalogue());
    EXPECT_FALSE (manager.isOnline);

    // Valid multi-byte UTF-8 in a name is accepted and kept unchanged, so the refusal concerns bad
    // encoding, not non-ASCII text.
    service.server.route (path, answer (200, "[Presets]\nGi\xE1\xBB\x8Dng.vstpreset\n"));
    EXPECT_TRUE (manager.downloadCatalogue());
    ASSERT_EQ (manager.copyPresetList().size(), 1u);
    EXPECT_EQ (manager.copyPresetList()[0].name, juce::String::fromUTF8 ("Gi\xE1\xBB\x8Dng"));
}

TEST (ServiceInput, FuzzedAnswersThroughEveryServiceTextReader)
{
    // The fragments mix invalid or incomplete byte runs with syntax the readers recognise: keys,
    // separators, quotes, section headers and version lines. Random joins of them therefore reach
    // deep into each parser.
    const char* const pieces[] = {
        "\x80", "\xBF", "\xC0\xAF", "\xC3", "\xE6\x97", "\xED\xA0\x80", "\xF0\x9F\x8E", "\xFF",
        "\xC3\xA9", "\n", "\r\n", "=", "enabled=1", "title=", "message=", "\\n", "---", "3.2.0",
        "[Presets]", ".vstpreset", "expires=2030-01-", "'", "\"", "description: ", "action =",
    };
    ReferencePresetManager catalogue ({});
    // A fixed seed makes every run produce the same 5000 inputs, so a failure can be reproduced.
    juce::Random random (42);
    for (int round = 0; round < 5000; ++round)
    {
        std::string bytes;
        // Each input has 0 to 39 pieces, and about one piece in five is a single random byte
        // rather than a fragment.
        const int count = random.nextInt (40);
        for (int i = 0; i < count; ++i)
            bytes += random.nextInt (5) == 0 ? std::string (1, (char) random.nextInt (256))
                                             : std::string (pieces[random.nextInt ((int) std::size (pieces))]);

        veltrane::platform::HttpResponse response;
        response.outcome = veltrane::platform::HttpResponse::Outcome::ok;
        response.statusCode = 200;
        response.body.append (bytes.data(), bytes.size());

        // bodyAsText is the repairing conversion. Each parser fed its result must give back valid
        // UTF-8, whatever bytes came in.
        const auto shown = response.bodyAsText();
        const auto news = NewsItem::parse (shown);
        ASSERT_TRUE (veltrane::platform::isValidUtf8 (news.title.toStdString() + news.message.toStdString()));
        // The result is discarded; the call only has to finish on whatever fields the parse
        // produced.
        news.isValid();
        const auto version = VersionFile::parse (shown);
        ASSERT_TRUE (veltrane::platform::isValidUtf8 (version.changelog.toStdString()));
        TutorialStep step;
        parseTutorialStep (step, shown, TutorialStep::english);
        ASSERT_TRUE (veltrane::platform::isValidUtf8 (step.title[1].toStdString() + step.description[1].toStdString()));

        // bodyAsValidText yields nothing for invalid UTF-8, so the catalogue parser only ever sees
        // valid text, matching the refusal tested above.
        if (const auto used = response.bodyAsValidText())
            catalogue.parseCatalogue (*used);
    }
}

//==============================================================================
TEST (NewsStoreInput, AnythingButASaneStoreIsSetAsideWithoutBlocking)
{
    // The scratch folder keeps the real store untouched; aside is the name a store that cannot be
    // read is moved to.
    const auto folder = veltrane::test::makeScratchFolder ("news-store");
    const auto store = folder / "PellarinVocal.news";
    const auto aside = folder / "PellarinVocal.news.unreadable";

    struct Case { const char* name; std::function<void()> make; };
    // Each case puts something other than a readable store at the path. They are a FIFO that a
    // plain open would wait on, deep nesting, a large sparse file, invalid encoding in the XML or
    // binary form, about a megabyte of keys, and a directory.
    const Case cases[] = {
        { "a FIFO", [&] { ASSERT_EQ (mkfifo (store.c_str(), 0600), 0); } },
        { "XML nested 100,000 deep", [&] { std::ofstream (store) << "<PROPERTIES>" + veltrane::test::repeatText ("<a>", 100000) + veltrane::test::repeatText ("</a>", 100000) + "</PROPERTIES>"; } },
        { "300 MB (sparse)", [&] { std::ofstream { store }; fs::resize_file (store, 300u << 20); } },
        { "one byte that is not UTF-8", [&] { std::ofstream (store) << "<PROPERTIES><VALUE name=\"dismissed\" val=\"\x80\"/></PROPERTIES>"; } },
        { "the binary form", [&] { std::ofstream (store) << std::string ("PROP\x01\x00\x00\x00" "dismissed\0\x80\0", 20); } },
        { "40,479 keys", [&] { std::ofstream (store) << manyKeys (40479); } },
        { "a folder", [&] { fs::create_directory (store); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::error_code ignored;
        // Both paths are cleared first because a FIFO or folder left by the previous case would
        // change this one. Errors are ignored since the paths may not exist.
        fs::remove_all (store, ignored);
        fs::remove_all (aside, ignored);
        c.make();

        // withoutBlocking turns a hang on the FIFO into a test failure instead of a stuck run.
        auto opened = withoutBlocking (store, [&] { return openNewsStore (juce::File (store.string())); });
        ASSERT_NE (opened, nullptr);
        // Whatever sat at the path, the opened store starts with no properties.
        EXPECT_EQ (opened->getAllProperties().size(), 0);
        // symlink_status examines the renamed entry itself without following a link, so a FIFO or
        // folder moved aside counts as existing.
        EXPECT_TRUE (fs::exists (fs::symlink_status (aside))) << "kept under another name";

        // The next dismissal writes a proper store in its place.
        opened->setValue ("dismissed", "n1");
        ASSERT_TRUE (opened->saveIfNeeded());
        opened.reset();
        // The saved store must be a regular file, not the FIFO or folder that stood there before.
        EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (store)));
        EXPECT_EQ (openNewsStore (juce::File (store.string()))->getValue ("dismissed"), "n1");
    }

    // A sane store is read as it is, nothing set aside.
    std::error_code ignored;
    // Only aside is removed; the store written by the last case stays and must be read as it is.
    fs::remove_all (aside, ignored);
    EXPECT_EQ (openNewsStore (juce::File (store.string()))->getValue ("dismissed"), "n1");
    EXPECT_FALSE (fs::exists (fs::symlink_status (aside)));
    EXPECT_EQ (newsStoreFile().getFileName(), "PellarinVocal.news");
    EXPECT_EQ (newsStoreFile().getParentDirectory().getFileName(), "PellarinVocal");
}

//==============================================================================
TEST (UpdateSettingsInput, BadBytesOrDeepXmlReadAsNoSettings)
{
    // The settings file's path comes from an updater; its folder is created so replaceWithData can
    // write there.
    const auto file = AutoUpdater (UpdaterConfig::forMelisorn()).getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "one byte that is not UTF-8", "<UpdateSettings skippedVersion=\"3.1.7\x80\" lastCheckTime=\"5\"/>" },
        { "nested 100,000 deep", "<UpdateSettings skippedVersion=\"3.1.7\" lastCheckTime=\"5\">" + veltrane::test::repeatText ("<a>", 100000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        AutoUpdater updater (UpdaterConfig::forMelisorn());
        EXPECT_EQ (updater.getSkippedVersion(), "");
        EXPECT_EQ (updater.getLastCheckTime(), 0);
    }

    // The same attributes without the damage read normally, so the failures above come from the
    // damage alone.
    const std::string good = "<UpdateSettings skippedVersion=\"3.1.7\" lastCheckTime=\"5\"/>";
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    AutoUpdater updater (UpdaterConfig::forMelisorn());
    EXPECT_EQ (updater.getSkippedVersion(), "3.1.7");
    EXPECT_EQ (updater.getLastCheckTime(), 5);
}
