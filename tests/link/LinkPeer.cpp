// A plug-in stand-in for the multi-process link tests: runs one LinkClient with the role given on
// the command line, publishes the test pattern and checks what it reads of the other roles.
//   link_peer <beat|vocal|limiter> <soak|stall> <durationMs> [publishMs]
// soak: publishes every 5 ms for the whole duration; stall: publishes for publishMs, then keeps
// the client open without stamping. Prints its counts on stdout; exit code 0 when every value it
// read was a pattern value and no peer's counter went backwards, 3 on a violation, 2 on misuse.
#include "link/LinkClient.h"
#include "platform/PlatformFiles.h"
#include "tests/link/LinkPattern.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace veltrane;

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;

    const std::string roleName = argv[1];
    const std::string mode = argv[2];
    const int64_t durationMs = std::atoll (argv[3]);
    const int64_t publishMs = argc > 4 ? std::atoll (argv[4]) : durationMs;

    LinkRole role;
    if (roleName == "beat")
        role = LinkRole::beat;
    else if (roleName == "vocal")
        role = LinkRole::vocal;
    else if (roleName == "limiter")
        role = LinkRole::limiter;
    else
        return 2;

    if (mode != "soak" && mode != "stall")
        return 2;

    LinkClient client (role);
    if (! client.start())
    {
        std::fprintf (stderr, "start failed\n");
        return 3;
    }

    const auto begin = platform::monotonicMs();
    int32_t k = 0;
    long checks = 0, beatAliveSeen = 0, vocalAliveSeen = 0;
    int32_t maxBeat = -1;
    float maxVocal = -1.0f;
    int64_t maxVocalHeartbeat = 0, lastVocalHeartbeat = 0;
    long vocalHeartbeatsSeen = 0;
    std::string violation;

    while (violation.empty() && platform::monotonicMs() - begin < durationMs)
    {
        const bool publishing = platform::monotonicMs() - begin < publishMs;
        if (publishing && role == LinkRole::beat)
            linktest::publishBeat (client, k++);
        if (publishing && role == LinkRole::vocal)
            linktest::publishVocal (client, k++);

        const auto record = client.getCachedRecord();
        ++checks;

        if (role != LinkRole::beat)
        {
            violation = linktest::checkBeatFields (record);
            if (violation.empty() && record.beatBarCount < maxBeat)
                violation = "beat counter went back from " + std::to_string (maxBeat) + " to " + std::to_string (record.beatBarCount);
            maxBeat = std::max (maxBeat, record.beatBarCount);
            beatAliveSeen += client.isBeatPluginAlive() ? 1 : 0;
        }

        if (violation.empty() && role != LinkRole::vocal)
        {
            violation = linktest::checkVocalFields (record);
            if (violation.empty() && record.vocalHeartbeatMs < maxVocalHeartbeat)
                violation = "vocal heartbeat went back";
            if (violation.empty() && record.tempoCommandBpm < maxVocal)
                violation = "vocal counter went back from " + std::to_string (maxVocal) + " to " + std::to_string (record.tempoCommandBpm);
            maxVocal = std::max (maxVocal, record.tempoCommandBpm);
            maxVocalHeartbeat = std::max (maxVocalHeartbeat, record.vocalHeartbeatMs);
            vocalHeartbeatsSeen += record.vocalHeartbeatMs != lastVocalHeartbeat ? 1 : 0;
            lastVocalHeartbeat = record.vocalHeartbeatMs;
            vocalAliveSeen += client.isVocalPluginAlive() ? 1 : 0;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    const auto stopBegin = platform::monotonicMs();
    client.stop();
    const auto stopMs = platform::monotonicMs() - stopBegin;

    std::printf ("checks=%ld beatAlive=%ld vocalAlive=%ld maxBeat=%d maxVocal=%.0f vocalHeartbeats=%ld published=%d stopMs=%lld\n",
                 checks, beatAliveSeen, vocalAliveSeen, maxBeat, static_cast<double> (maxVocal), vocalHeartbeatsSeen, k,
                 static_cast<long long> (stopMs));

    if (! violation.empty())
    {
        std::fprintf (stderr, "violation: %s\n", violation.c_str());
        return 3;
    }
    return 0;
}
