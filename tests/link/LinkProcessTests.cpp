// Real processes sharing one link folder: sections exchanged without a torn or lost field over a
// soak of several seconds, and a peer that stops stamping or is killed goes stale.
#include "link/LinkClient.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "tests/link/LinkPattern.h"
#include "tests/link/PeerProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using namespace veltrane;
namespace fs = std::filesystem;

namespace
{
fs::path recordPath()
{
    return platform::linkFolder() / LinkClient::recordFileName;
}

long countFrom (const std::string& output, const std::string& key)
{
    std::smatch match;
    if (std::regex_search (output, match, std::regex (key + "=(-?[0-9]+)")))
        return std::stol (match[1]);
    return -1;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = platform::monotonicMs() + timeoutMs;
    while (platform::monotonicMs() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

// Samples the record file while the peers run and checks every sample it gets.
struct FileWatch
{
    long samples = 0;
    int32_t maxBeat = -1;
    float maxVocal = -1.0f;
    bool limiterSeenAlive = false;
    std::vector<std::string> problems;

    void sample()
    {
        const auto content = platform::readSmallFile (recordPath(), 4096);
        if (! content)
            return; // not created yet
        ++samples;
        if (content->size() != LinkRecord::byteSize)
        {
            problems.push_back ("record of " + std::to_string (content->size()) + " bytes");
            return;
        }
        const auto record = LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size());
        if (! record)
        {
            problems.push_back ("record not accepted");
            return;
        }
        for (const auto& problem : { linktest::checkBeatFields (*record), linktest::checkVocalFields (*record), linktest::checkLimiterFields (*record) })
            if (! problem.empty())
                problems.push_back (problem);
        if (record->beatBarCount < maxBeat)
            problems.push_back ("beat section went back to an older write");
        if (record->tempoCommandBpm < maxVocal)
            problems.push_back ("vocal section went back to an older write");
        maxBeat = std::max (maxBeat, record->beatBarCount);
        maxVocal = std::max (maxVocal, record->tempoCommandBpm);
        limiterSeenAlive = limiterSeenAlive || record->limiterAlive;
    }
};

void soak (const std::vector<std::string>& roles, int durationMs)
{
    const auto folder = platform::linkFolder();
    ASSERT_FALSE (folder.empty());
    const auto outputs = test::makeScratchFolder ("peer-output");

    std::vector<std::unique_ptr<linktest::PeerProcess>> peers;
    for (const auto& role : roles)
        peers.push_back (std::make_unique<linktest::PeerProcess> (role, "soak", durationMs, durationMs, folder, outputs));

    FileWatch watch;
    const auto end = platform::monotonicMs() + durationMs;
    while (platform::monotonicMs() < end)
    {
        watch.sample();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (size_t i = 0; i < peers.size(); ++i)
    {
        const int exitCode = peers[i]->wait();
        const auto output = peers[i]->output();
        EXPECT_EQ (exitCode, 0) << roles[i] << ": " << output;

        // Each saw its peers alive for most of the run and their counters advancing.
        const long checks = countFrom (output, "checks");
        EXPECT_GT (checks, 100) << roles[i] << ": " << output;
        const bool hasBeatPeer = std::find (roles.begin(), roles.end(), "beat") != roles.end() && roles[i] != "beat";
        const bool hasVocalPeer = std::find (roles.begin(), roles.end(), "vocal") != roles.end() && roles[i] != "vocal";
        if (hasBeatPeer)
        {
            EXPECT_GT (countFrom (output, "beatAlive"), checks * 7 / 10) << roles[i] << ": " << output;
            EXPECT_GT (countFrom (output, "maxBeat"), 100) << roles[i] << ": " << output;
        }
        if (hasVocalPeer)
        {
            EXPECT_GT (countFrom (output, "vocalAlive"), checks * 7 / 10) << roles[i] << ": " << output;
            EXPECT_GT (countFrom (output, "vocalHeartbeats"), 50) << roles[i] << ": " << output;
            if (roles[i] == "beat") // only the beat role reads the commands that carry the counter
            {
                EXPECT_GT (countFrom (output, "maxVocal"), 100) << roles[i] << ": " << output;
            }
        }
        EXPECT_LT (countFrom (output, "stopMs"), LinkClient::stopTimeoutMs) << roles[i] << ": " << output;
    }

    watch.sample();
    EXPECT_GT (watch.samples, 100);
    EXPECT_TRUE (watch.problems.empty()) << watch.problems.size() << " bad samples, first: " << watch.problems.front();

    // Every peer stopped cleanly: nobody is left marked alive.
    const auto content = platform::readSmallFile (recordPath(), 4096);
    ASSERT_TRUE (content.has_value());
    const auto record = LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size());
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->beatAlive);
    EXPECT_FALSE (record->vocalAlive);
    EXPECT_FALSE (record->limiterAlive);
    if (std::find (roles.begin(), roles.end(), "limiter") != roles.end())
    {
        EXPECT_TRUE (watch.limiterSeenAlive);
    }
}
}

TEST (LinkProcesses, BeatAndVocalExchangeSectionsOverASoak)
{
    soak ({ "beat", "vocal" }, 3000);
}

TEST (LinkProcesses, ThreeRolesExchangeSectionsOverASoak)
{
    soak ({ "beat", "vocal", "limiter" }, 4000);
}

TEST (LinkProcesses, PeerThatStopsStampingGoesStaleWhileFlaggedAlive)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    linktest::PeerProcess beat ("beat", "stall", 3000, 800, platform::linkFolder(), test::makeScratchFolder ("stall"));
    // A peer process may take long to start on a loaded machine.
    ASSERT_TRUE (waitFor ([&] { return vocal.isBeatPluginAlive(); }, 30000)) << beat.output();

    // The exact window is checked with a controlled clock in LinkClientTests; between real
    // processes on a loaded machine only "stale, and not long after the window" is certain.
    ASSERT_TRUE (waitFor ([&] { return ! vocal.isBeatPluginAlive(); }, 5000));
    const auto goneAfter = platform::wallClockMs() - vocal.getBeatHeartbeatMs();
    EXPECT_GE (goneAfter, LinkClient::aliveWindowMs);
    EXPECT_LT (goneAfter, LinkClient::aliveWindowMs + 2000);
    EXPECT_TRUE (vocal.getBeatAlive()); // the peer's client is still open

    // When the peer stops its client, the flag itself is cleared.
    EXPECT_EQ (beat.wait(), 0) << beat.output();
    EXPECT_TRUE (waitFor ([&] { return ! vocal.getBeatAlive(); }, 10000));
}

TEST (LinkProcesses, KilledPeerGoesStale)
{
    LinkClient beat (LinkRole::beat);
    ASSERT_TRUE (beat.start());

    linktest::PeerProcess vocal ("vocal", "soak", 20000, 20000, platform::linkFolder(), test::makeScratchFolder ("killed"));
    ASSERT_TRUE (waitFor ([&] { return beat.isVocalPluginAlive(); }, 30000)) << vocal.output();

    vocal.kill();
    const auto killedAt = platform::wallClockMs();
    ASSERT_TRUE (waitFor ([&] { return ! beat.isVocalPluginAlive(); }, 5000));
    EXPECT_LT (platform::wallClockMs() - killedAt, LinkClient::aliveWindowMs + 2000);
    EXPECT_TRUE (beat.getVocalAlive()); // left set by the dead process

    // The survivor keeps working: its own writes are not blocked by anything the dead one left.
    beat.setBeatBarCount (42);
    beat.stampHeartbeat();
    EXPECT_TRUE (waitFor ([] {
        const auto content = platform::readSmallFile (recordPath(), 4096);
        if (! content)
            return false;
        const auto r = LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size());
        return r && r->beatBarCount == 42;
    }, 10000));
}
