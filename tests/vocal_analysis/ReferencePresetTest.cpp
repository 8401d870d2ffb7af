// Reference-profile records, the catalogue and the library's download/embedded/cache paths,
// against a real HTTP server on 127.0.0.1.
#include "AnalysisTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "vocal/analysis/ReferencePresetManager.h"

#include <gtest/gtest.h>

using namespace melisorn;
using veltrane::test::LoopbackHttpServer;
using veltrane::test::ScriptedResponse;

namespace
{
// Reads a profile file straight from the source tree's resources/profiles folder. If the file is
// missing, the block stays empty, and the reader refuses an empty block (see the "empty" case
// below).
juce::MemoryBlock sourceResource (const juce::String& fileName)
{
    juce::MemoryBlock block;
    juce::File (VELTRANE_SOURCE_DIR).getChildFile ("resources/profiles").getChildFile (fileName).loadFileAsData (block);
    return block;
}

// The built-in profiles as the plug-in embeds them, looked up by resource name.
ReferencePresetManager::EmbeddedLookup sourceLookup()
{
    // Maps resource names to profile files. Only the two names that resourceNameFor gives for
    // "Giong Nam.vstpreset" and "Giong Nu.vstpreset" return bytes; any other name returns an empty
    // block.
    return [] (const juce::String& resource)
    {
        if (resource == "Giong_Nam_vstpreset") return sourceResource ("Giong Nam.vstpreset");
        if (resource == "Giong_Nu_vstpreset") return sourceResource ("Giong Nu.vstpreset");
        return juce::MemoryBlock();
    };
}

// Overwrites the four bytes at offset 4, which is the version field, in host byte order. The
// record is taken by value, so the caller's block stays unchanged.
juce::MemoryBlock withVersion (juce::MemoryBlock record, int version)
{
    std::memcpy (static_cast<char*> (record.getData()) + 4, &version, 4);
    return record;
}

struct ServiceFixture : public ::testing::Test
{
    // Each test points the manager at its own loopback server through the environment, so the URL
    // is in place before any download is attempted.
    void SetUp() override { setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1); }
    // Resets the variable to a fixed loopback address, so a later test is not left holding this
    // fixture's server URL after the server is gone.
    void TearDown() override { setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1); }

    // Builds the request path the server sees. File names passed here must already be escaped,
    // e.g. "Studio%20Male.vstpreset".
    static std::string path (const std::string& file) { return std::string (ReferencePresetManager::servicePath) + file; }

    LoopbackHttpServer server;
    // Built with sourceLookup, so offline loads and fallback loads find the two built-in records.
    ReferencePresetManager manager { sourceLookup() };
};
}

TEST (ReferencePreset, BuiltInRecordsReadAsTheirTables)
{
    ReferencePreset male, female;
    ASSERT_TRUE (readPresetBinary (sourceResource ("Giong Nam.vstpreset"), male));
    ASSERT_TRUE (readPresetBinary (sourceResource ("Giong Nu.vstpreset"), female));

    // Exact field values pin the decoder to the record layout: a shifted offset would show up as a
    // wrong text or a wrong float.
    EXPECT_EQ (male.name, "Nam Tieu Chuan");
    EXPECT_EQ (male.voice, "Male");
    EXPECT_EQ (male.style, "Ballad");
    EXPECT_EQ (male.sourceFile, "Nam Tieu Chuan.wav");
    EXPECT_EQ (male.analysisName, "Nam Tieu Chuan");
    EXPECT_FLOAT_EQ (male.overallLevel, -17.8219f);
    EXPECT_FLOAT_EQ (male.levels[0], 0.110951f);
    EXPECT_FLOAT_EQ (male.levels[28], -36.3926f);
    EXPECT_FLOAT_EQ (male.p10, -29.1737f);
    EXPECT_FLOAT_EQ (male.range, 16.8575f);
    EXPECT_TRUE (male.lowBandActive);
    EXPECT_EQ (male.lowCutHz, 0.0f);

    EXPECT_EQ (female.voice, "Female");
    EXPECT_FLOAT_EQ (female.levels[10], 34.5908f);
    EXPECT_FLOAT_EQ (female.mean, -18.0137f);

    // Converting a record to the analysis types keeps it marked valid.
    EXPECT_TRUE (male.toBandProfile().valid);
    EXPECT_TRUE (female.toDynamicsStats().valid);
}

TEST (ReferencePreset, RecordsThatDoNotReadAreRejected)
{
    // Every variant starts from the same good record, so each case differs from it in one way
    // only.
    const auto good = sourceResource ("Giong Nam.vstpreset");
    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 'X';
    auto trailing = good;
    trailing.append ("garbage after the record", 24);
    auto noStats = good;
    juce::MemoryBlock shortBlock (good.getData(), 7);
    juce::MemoryBlock truncated (good.getData(), 60); // ends in the texts: flags read false

    struct Case { const char* what; juce::MemoryBlock bytes; bool accepted; };
    // Version 200 is accepted while 300 is refused, so the reader has an upper bound on versions.
    // Bytes after a complete record are ignored rather than refused.
    const Case cases[] = {
        { "good", good, true },
        { "version 200", withVersion (good, 200), true },
        { "version 300", withVersion (good, 300), false },
        { "bad magic", badMagic, false },
        { "7 bytes", shortBlock, false },
        { "truncated", truncated, false },
        { "trailing bytes", trailing, true },
        { "empty", juce::MemoryBlock(), false },
    };
    for (auto& c : cases)
    {
        ReferencePreset preset;
        // The case name in the message tells which variant failed.
        EXPECT_EQ (readPresetBinary (c.bytes, preset), c.accepted) << c.what;
    }
}

TEST (ReferencePresetManager, CatalogueParsing)
{
    // The text mixes everything the parser has to skip: lines starting with ";" or "#", lines
    // before any section, files in other sections and names without the .vstpreset extension.
    ReferencePresetManager manager (sourceLookup());
    manager.parseCatalogue ("; comment\n"
                            "Ignored.vstpreset\n"
                            "[Presets]\r\n"
                            "   Soft Voice.VSTPRESET   \n"
                            "# also a comment\n"
                            "key=Bright.vstpreset\n"
                            "notes.txt\n"
                            "[Other]\n"
                            "Hidden.vstpreset\n"
                            "[Presets]\n"
                            "Warm (2).vstpreset\n");
    const auto list = manager.copyPresetList();
    // Three entries survive. The first is the trimmed "Soft Voice.VSTPRESET", with its extension
    // matched regardless of case. The second is "key=Bright.vstpreset", taken whole. The third is
    // "Warm (2).vstpreset", from the second [Presets] block. The display name is the file name
    // without its extension.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Soft Voice");
    EXPECT_EQ (list[0].file, "Soft Voice.VSTPRESET");
    EXPECT_EQ (list[1].name, "key=Bright");
    EXPECT_EQ (list[2].file, "Warm (2).vstpreset");
    EXPECT_TRUE (list[0].remote);

    // Parsing again replaces the list. The section name is matched by case, so "[presets]" yields
    // nothing.
    manager.parseCatalogue ("[presets]\nLower.vstpreset\n");
    EXPECT_TRUE (manager.copyPresetList().empty());
}

TEST (ReferencePresetManager, EscapingKeepsNamesOutOfThePath)
{
    // A space becomes %20, and "/" is escaped so a name cannot climb out of the service path. "?",
    // "#" and "&" are escaped while "()~_-" pass through. Non-ASCII text is sent as its UTF-8
    // bytes in upper-case hex.
    EXPECT_EQ (ReferencePresetManager::escapeForUrl ("Giong Nam.vstpreset"), "Giong%20Nam.vstpreset");
    EXPECT_EQ (ReferencePresetManager::escapeForUrl ("../../etc/passwd"), "..%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ (ReferencePresetManager::escapeForUrl ("a?b#c&d(1)~_-"), "a%3Fb%23c%26d(1)~_-");
    EXPECT_EQ (ReferencePresetManager::escapeForUrl (juce::String::fromUTF8 ("Gi\xe1\xbb\x8dng")), "Gi%E1%BB%8Dng");
    // Spaces and the dot become underscores, giving the key that sourceLookup answers.
    EXPECT_EQ (ReferencePresetManager::resourceNameFor ("Giong Nu.vstpreset"), "Giong_Nu_vstpreset");
}

TEST_F (ServiceFixture, DownloadedCatalogueAndProfiles)
{
    // The catalogue lists "Studio Male", but its bytes are the female built-in record. The loaded
    // voice therefore proves the downloaded file was used and not embedded data.
    server.route (path ("preset.ini"), { 200, "[Presets]\nStudio Male.vstpreset\n" });
    server.route (path ("Studio%20Male.vstpreset"), { 200, sourceResource ("Giong Nu.vstpreset").toString().toStdString() });
    juce::MemoryBlock female = sourceResource ("Giong Nu.vstpreset");
    server.route (path ("Studio%20Male.vstpreset"), { 200, std::string (static_cast<const char*> (female.getData()), female.getSize()) });

    ASSERT_TRUE (manager.downloadCatalogue());
    EXPECT_TRUE (manager.isOnline);
    // A successful download records a positive fetch time.
    EXPECT_GT (manager.getLastCatalogueFetchMs(), 0);
    ASSERT_EQ (manager.copyPresetList().size(), 1u);

    ASSERT_TRUE (manager.loadPreset ("Studio Male.vstpreset"));
    ReferencePreset preset;
    ASSERT_TRUE (manager.getCachedPreset ("Studio Male.vstpreset", preset));
    EXPECT_EQ (preset.voice, "Female");
    // Loading a profile marks its catalogue entry as loaded.
    EXPECT_TRUE (manager.copyPresetList()[0].loaded);

    // cached: no second request even though the service changed its answer
    server.route (path ("Studio%20Male.vstpreset"), { 404, "gone" });
    EXPECT_TRUE (manager.loadPreset ("Studio Male.vstpreset"));
    // Only the first load requested the file; the second load came from the manager's cache.
    EXPECT_EQ (server.requestCount (path ("Studio%20Male.vstpreset")), 1);
}

TEST_F (ServiceFixture, CatalogueFailuresFallBackToTheBuiltIns)
{
    struct Case { const char* what; ScriptedResponse response; };
    // A 4000-byte body whose transfer ends after 10 bytes, so the catalogue arrives incomplete.
    ScriptedResponse cut { 200, std::string (4000, 'x') };
    cut.cutOffAfterBytes = 10;
    // Every case here makes downloadCatalogue fail: a non-200 status, an empty body, a body
    // without a [Presets] section, a body larger than maxCatalogueBytes, a cut transfer and a
    // redirect to itself.
    const Case cases[] = {
        { "404", { 404, "[Presets]\nA.vstpreset\n" } },
        { "empty", { 200, "" } },
        { "no section", { 200, "A.vstpreset\n" } },
        { "oversized", { 200, "[Presets]\n" + std::string (ReferencePresetManager::maxCatalogueBytes + 10, 'x') } },
        { "cut off", cut },
        { "redirect loop", { 302, "", "text/plain", 0, path ("preset.ini") } },
    };
    for (auto& c : cases)
    {
        server.route (path ("preset.ini"), c.response);
        EXPECT_FALSE (manager.downloadCatalogue()) << c.what;
        // After each failure the caller switches to the built-in list. That list holds the two
        // embedded profiles in order, both marked as not remote.
        manager.useBuiltInCatalogue();
        EXPECT_FALSE (manager.isOnline) << c.what;
        const auto list = manager.copyPresetList();
        ASSERT_EQ (list.size(), 2u) << c.what;
        EXPECT_EQ (list[0].name, "Giong Nam");
        EXPECT_EQ (list[1].file, "Giong Nu.vstpreset");
        EXPECT_FALSE (list[0].remote);
    }
}

TEST_F (ServiceFixture, ProfilesComeFromTheEmbeddedDataOffline)
{
    // offline (no catalogue downloaded): no request is made
    ASSERT_TRUE (manager.loadPreset ("Giong Nam.vstpreset"));
    ReferencePreset preset;
    ASSERT_TRUE (manager.getCachedPreset ("Giong Nam.vstpreset", preset));
    EXPECT_EQ (preset.voice, "Male");
    // Without a downloaded catalogue, the manager does not contact the server at all.
    EXPECT_TRUE (server.requests().empty());

    // A name with neither a download nor an embedded record fails with the general error.
    EXPECT_FALSE (manager.loadPreset ("Unknown.vstpreset"));
    EXPECT_EQ (manager.getLastError(), "Cannot load preset from any source");

    // online, a failed download falls back to the embedded record of the same name
    server.route (path ("preset.ini"), { 200, "[Presets]\nGiong Nu.vstpreset\nBroken.vstpreset\n" });
    server.route (path ("Broken.vstpreset"), { 200, "not a record at all" });
    ASSERT_TRUE (manager.downloadCatalogue());
    EXPECT_TRUE (manager.loadPreset ("Giong Nu.vstpreset"));
    // No route is set for Giong Nu, yet the test expects exactly one request and still a
    // successful load, taken from the embedded record.
    EXPECT_EQ (server.requestCount (path ("Giong%20Nu.vstpreset")), 1);

    // a download that is not a record is not replaced by anything
    EXPECT_FALSE (manager.loadPreset ("Broken.vstpreset"));
    // A download that arrives but does not parse gives a format error, and nothing is cached under
    // its name.
    EXPECT_EQ (manager.getLastError(), "Invalid preset format");
    EXPECT_FALSE (manager.getCachedPreset ("Broken.vstpreset", preset));
}
