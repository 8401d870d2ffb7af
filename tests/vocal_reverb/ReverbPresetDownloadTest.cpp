// Tests of reverb preset downloads against a loopback service: what gets applied for good and bad
// answers, the embedded fallback when the service cannot supply a preset, the request address,
// and that neither the caller nor the owner's destruction waits on the network.
#include "ReverbTestHelpers.h"

#include "tests/support/LoopbackHttpServer.h"
#include "vocal/processor/reverb/ReverbPresetDownloader.h"
#include "vocal/processor/reverb/ReverbPresets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace reverb_test;
namespace ids = ReverbParameterIds;
using Outcome = ReverbPresetDownloader::Outcome;

namespace
{
    // Every request path is checked under this folder, so a preset name must stay inside it after
    // escaping.
    const std::string folder = "/dadazivo/plugin_preset/KelvaroQuillmarReverb/";

    // The good answer has CRLF line ends and an XML declaration. Its eq2Q of 20.1 lies above the
    // range and ends as 20, its dryWet of 80 is overridden to 35, and modRate is not a reverb
    // parameter and is skipped.
    const std::string goodPreset =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters>\r\n"
        "  <PARAM id=\"lowGain\" value=\"-3.0\"/>\r\n"
        "  <PARAM id=\"highDecay\" value=\"4.5\"/>\r\n"
        "  <PARAM id=\"eq2Q\" value=\"20.1\"/>\r\n"
        "  <PARAM id=\"dryWet\" value=\"80.0\"/>\r\n"
        "  <PARAM id=\"modRate\" value=\"5.0\"/>\r\n"
        "</Parameters>\r\n";

    // One delivered finish: the preset name and how it ended, recorded in the order the callback
    // runs.
    struct Result
    {
        juce::String name;
        Outcome outcome;
    };

    class ReverbDownload : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Points the service URL environment variable at the loopback server. The values set
            // next differ from the defaults, so a partial or unwanted apply shows.
            setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);
            reverb.setParameterValue (ids::lowGain, -1.0f);
            reverb.setParameterValue (ids::highGain, -2.0f);
            reverb.setParameterValue (ids::bpm, 111.0f);
            reverb.setParameterValue (ids::dryWet, 60.0f);
            // The downloader is made after the environment and the reverb values are in place. Its
            // callback only appends, so tests read results after pumping the message loop.
            downloader = std::make_unique<ReverbPresetDownloader> (reverb, pool);
            downloader->setFinishedCallback ([this] (const juce::String& name, Outcome outcome)
                                             { results.push_back ({ name, outcome }); });
        }

        // TearDown destroys the downloader first, while the pool, reverb and server it works with
        // still exist.
        void TearDown() override { downloader.reset(); }

        // Results are delivered through the message loop, so this pumps it in 10 ms slices until
        // count results arrive or the timeout passes. A false return lets ASSERT_TRUE stop the
        // test before results is indexed.
        bool waitForResults (size_t count, int timeoutMs = 15000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (results.size() < count && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return results.size() >= count;
        }

        void expectUnchanged()
        {
            EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -1.0f);
            EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::highGain), -2.0f);
            EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 60.0f);
        }

        veltrane::test::LoopbackHttpServer server;
        QuillmarReverbAudioProcessor reverb;
        juce::ThreadPool pool { 2 };
        std::unique_ptr<ReverbPresetDownloader> downloader;
        std::vector<Result> results;
    };

    // Builds the scripted reply for one route; delayMs holds the answer back to make a download
    // slow.
    veltrane::test::ScriptedResponse answer (int status, std::string body, int delayMs = 0)
    {
        veltrane::test::ScriptedResponse response;
        response.status = status;
        response.body = std::move (body);
        response.contentType = "application/xml";
        response.delayMs = delayMs;
        return response;
    }
}

// The values in the preset are applied, highGain, which the preset omits, keeps -2, and bpm keeps
// 111. The escaped path "Studio%20Hall.xml" is requested exactly once.
TEST_F (ReverbDownload, GoodPresetIsAppliedAndEndsAtThirtyFivePercentWet)
{
    server.route (folder + "Studio%20Hall.xml", answer (200, goodPreset));
    downloader->loadPreset ("Studio Hall");
    ASSERT_TRUE (waitForResults (1));

    EXPECT_EQ (results[0].outcome, Outcome::appliedFromService);
    EXPECT_EQ (results[0].name, "Studio Hall");
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -3.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::highDecay), 4.5f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::eq2Q), 20.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 35.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::highGain), -2.0f);
    EXPECT_NEAR (reverb.getParameterValue (ids::bpm), 111.0f, 1.0e-4f);
    EXPECT_EQ (server.requestCount (folder + "Studio%20Hall.xml"), 1);
}

// "Default" is also embedded, but a 200 answer from the service wins. This shows as lowGain -3
// from goodPreset instead of the embedded -6.
TEST_F (ReverbDownload, ServiceCopyWinsOverTheEmbeddedOne)
{
    server.route (folder + "Default.xml", answer (200, goodPreset));
    downloader->loadPreset ("Default");
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::appliedFromService);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -3.0f);
}

struct BadAnswer
{
    const char* what;
    int status;
    std::string body;
};
static void PrintTo (const BadAnswer& c, std::ostream* os) { *os << c.what; }

class ReverbDownloadRejected : public ReverbDownload, public testing::WithParamInterface<BadAnswer> {};

// Each bad answer must end as notApplied and leave lowGain, highGain and dryWet at their SetUp
// values.
TEST_P (ReverbDownloadRejected, LeavesTheReverbAsItIs)
{
    server.route (folder + "Studio%20Hall.xml", answer (GetParam().status, GetParam().body));
    downloader->loadPreset ("Studio Hall");
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::notApplied) << GetParam().what;
    expectUnchanged();
}

// "wrong root" hides a usable PARAM inside an html root, so the root itself is checked. The error
// statuses carry the good preset, so the status alone must reject them. The lone 0x80 byte is not
// valid UTF-8. The oversized body is maxPresetBytes of filler plus markup, so it is over the
// limit. The name lambda strips spaces because test names allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Answers, ReverbDownloadRejected, testing::Values (
    BadAnswer { "wrong root", 200, "<html><body><PARAM id=\"lowGain\" value=\"5\"/></body></html>" },
    BadAnswer { "not found", 404, goodPreset },
    BadAnswer { "server error", 500, goodPreset },
    BadAnswer { "empty body", 200, "" },
    BadAnswer { "not xml", 200, "lowGain=5" },
    BadAnswer { "not UTF8", 200, "<Parameters><PARAM id=\"lowGain\" value=\"5\"/><!-- \x80 --></Parameters>" },
    BadAnswer { "oversized", 200, "<Parameters><PARAM id=\"lowGain\" value=\"5\"/><!--"
                                  + std::string (ReverbPresetDownloader::maxPresetBytes, 'x') + "--></Parameters>" }),
    [] (const auto& info) { return juce::String (info.param.what).removeCharacters (" ").toStdString(); });

// nan for lowGain and inf for lowDecay are skipped, leaving -1 and the default 3, and the unknown
// id is ignored. The one usable value, highGain -7, is enough for appliedFromService, with dryWet
// still forced to 35.
TEST_F (ReverbDownload, NonFiniteValueIsSkippedAndTheRestApplied)
{
    server.route (folder + "Odd.xml", answer (200, "<Parameters><PARAM id=\"lowGain\" value=\"nan\"/>"
                                                    "<PARAM id=\"highGain\" value=\"-7\"/>"
                                                    "<PARAM id=\"lowDecay\" value=\"inf\"/>"
                                                    "<PARAM id=\"noSuchThing\" value=\"3\"/></Parameters>"));
    downloader->loadPreset ("Odd");
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::appliedFromService);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -1.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowDecay), 3.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::highGain), -7.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 35.0f);
}

TEST_F (ReverbDownload, EmbeddedPresetIsUsedWhenTheServiceCannotSupplyIt)
{
    // 404 for an embedded name, and a closed service for another
    downloader->loadPreset ("Default");
    // "Default" is embedded, so the fallback applies its values, such as crossoverFreq 777, with
    // dryWet forced to 35 and bpm kept at 111.
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::appliedEmbedded);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::crossoverFreq), 777.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::dryWet), 35.0f);
    EXPECT_NEAR (reverb.getParameterValue (ids::bpm), 111.0f, 1.0e-4f);

    server.stop();
    // With the server stopped, Vocal 2 falls back to its embedded copy. Vocal 5 has no embedded
    // copy and ends notApplied. The two may finish in either order, so the loop matches results by
    // name.
    downloader->loadPreset ("Vocal 2");
    downloader->loadPreset ("Vocal 5");
    ASSERT_TRUE (waitForResults (3));
    for (size_t i = 1; i < 3; ++i)
    {
        if (results[i].name == "Vocal 2")
            EXPECT_EQ (results[i].outcome, Outcome::appliedEmbedded);
        else
            EXPECT_EQ (results[i].outcome, Outcome::notApplied);
    }
    // These are Vocal 2's embedded values, so the failed Vocal 5 changed nothing after it.
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowPreDelay), 2.0f);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::eq1Gain), -10.0f);
}

TEST_F (ReverbDownload, NamesAreEscapedIntoThePresetFolder)
{
    // The address is the service base, then the folder, then the name with ".xml".
    EXPECT_EQ (ReverbPresetDownloader::presetUrl ("Default").toString (false),
               juce::String (server.baseUrl()) + "/dadazivo/plugin_preset/KelvaroQuillmarReverb/Default.xml");

    // Slashes, spaces and parentheses in the name are percent-encoded, so "../../secret (x)"
    // becomes a single file name inside the folder rather than a path out of it.
    server.route (folder + "..%2F..%2Fsecret%20%28x%29.xml", answer (200, goodPreset));
    downloader->loadPreset ("../../secret (x)");
    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::appliedFromService);
    EXPECT_EQ (server.requestCount (folder + "..%2F..%2Fsecret%20%28x%29.xml"), 1);
}

TEST_F (ReverbDownload, SlowServiceNeverBlocksTheMessageThread)
{
    server.route (folder + "Slow.xml", answer (200, goodPreset, 1500));

    const auto start = std::chrono::steady_clock::now();
    downloader->loadPreset ("Slow");
    const auto callTime = std::chrono::steady_clock::now() - start;
    // loadPreset must return within 200 ms, well before the 1500 ms answer, so the fetch runs off
    // the calling thread.
    EXPECT_LT (callTime, std::chrono::milliseconds (200));

    bool messageRan = false;
    // A message posted now must run during the next 200 ms of dispatch and still see no results.
    // This shows the message thread stays free and nothing is applied early.
    juce::MessageManager::callAsync ([&] { messageRan = results.empty(); });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (messageRan);
    EXPECT_TRUE (results.empty());
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -1.0f);

    ASSERT_TRUE (waitForResults (1));
    EXPECT_EQ (results[0].outcome, Outcome::appliedFromService);
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -3.0f);
}

TEST_F (ReverbDownload, RequestsApplyInTheOrderTheyArrive)
{
    // Late is requested first but answers 800 ms later. Results follow completion order, Early
    // then Late, and the last preset to finish wins with lowGain -9.
    server.route (folder + "Late.xml", answer (200, "<Parameters><PARAM id=\"lowGain\" value=\"-9\"/></Parameters>", 800));
    server.route (folder + "Early.xml", answer (200, "<Parameters><PARAM id=\"lowGain\" value=\"-4\"/></Parameters>"));
    downloader->loadPreset ("Late");
    downloader->loadPreset ("Early");
    ASSERT_TRUE (waitForResults (2));
    EXPECT_EQ (results[0].name, "Early");
    EXPECT_EQ (results[1].name, "Late");
    EXPECT_FLOAT_EQ (reverb.getParameterValue (ids::lowGain), -9.0f);
}

TEST_F (ReverbDownload, DestroyingTheOwnerMidDownloadAppliesNothingAndDoesNotWait)
{
    // The 4000 ms answer outlasts both the 300 ms pump, which lets the job start, and the 2500 ms
    // limit on destruction.
    server.route (folder + "Slow.xml", answer (200, goodPreset, 4000));
    downloader->loadPreset ("Slow");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    const auto start = std::chrono::steady_clock::now();
    downloader.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (2500));

    // Another 500 ms of dispatch would deliver any posted result; none may arrive, and the reverb
    // keeps its SetUp values.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_TRUE (results.empty());
    expectUnchanged();
}

TEST_F (ReverbDownload, ResultPostedAfterTheOwnerIsGoneIsDropped)
{
    server.route (folder + "Fast.xml", answer (200, goodPreset));
    downloader->loadPreset ("Fast");
    // let the job finish and post its result, but do not deliver it yet
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    // Waits up to 5 s for the server to see the request. removeAllJobs, without interrupting, then
    // waits for the job to finish, and the 100 ms sleep lets its result be posted. The loop is not
    // pumped here, so delivery still waits.
    while (server.requestCount (folder + "Fast.xml") == 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (10);
    pool.removeAllJobs (false, 5000);
    juce::Thread::sleep (100);

    // The owner goes before the posted result is delivered, so the 300 ms pump that follows must
    // drop it.
    downloader.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (results.empty());
    expectUnchanged();
}
