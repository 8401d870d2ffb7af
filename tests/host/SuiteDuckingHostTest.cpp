// Melisorn and Tessarel loaded into one host process, as a DAW runs them: the vocal goes through
// Melisorn, the music through Tessarel, and Tessarel's ducker follows the vocal through the link.
#include "tools/host/HostedPlugin.h"
#include "tests/support/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float duckDepthDb = 6.0f;

// Every band ducks by the same depth (amount 7 takes the band depths as they are), and the
// ratio makes a key well above the threshold reach it: the music drops by that depth.
void setUpDucker (HostedPlugin& music)
{
    const std::pair<const char*, float> values[] = {
        { "autoGainEnabled", 0.0f }, { "imagerEnabled", 0.0f }, { "tempoMode", 1.0f },
        { "duckAmount", 7.0f / 18.0f }, { "duckRatio", 9.0f / 9.0f },
        { "band1Duck", duckDepthDb / 18.0f }, { "band2Duck", duckDepthDb / 18.0f }, { "band3Duck", duckDepthDb / 18.0f },
        { "band4Duck", duckDepthDb / 18.0f }, { "band5Duck", duckDepthDb / 18.0f },
    };
    for (const auto& [id, value] : values)
        ASSERT_TRUE (music.setParameter (id, value)) << id;
}

class TwoTracks
{
public:
    TwoTracks()
    {
        setUpDucker (*music);
    }

    /** Runs one block of each track; returns the music's level change in dB. */
    float runBlock (float vocalDb)
    {
        const auto v = makeNoise (2, blockSize, sampleRate, vocalDb <= -100.0f ? 0.0f : std::pow (10.0f, vocalDb / 20.0f) * std::sqrt (3.0f), seed);
        const auto m = makeNoise (2, blockSize, sampleRate, 0.1f, seed + 7919);
        ++seed;
        auto vocalBlock = toBuffer (v);
        auto musicBlock = toBuffer (m);
        vocal->processBlock (vocalBlock);
        music->processBlock (musicBlock);
        return toDecibels ((float) (rmsOf (toAudio (musicBlock, sampleRate).channels[0]) / rmsOf (m.channels[0])));
    }

    /** Runs blocks until `accept` holds for the music's change over 20 blocks in a row; at the
        pace of the audio clock or as fast as possible. The audio seconds it took, or -1 when it
        did not come within `maxAudioSeconds`. */
    double runUntil (float vocalDb, bool realTime, double maxAudioSeconds, const std::function<bool (float)>& accept)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto maxBlocks = (int) (maxAudioSeconds * sampleRate / blockSize);
        int inARow = 0;
        for (int n = 0; n < maxBlocks; ++n)
        {
            if (realTime)
                std::this_thread::sleep_until (start + std::chrono::microseconds ((int64_t) (n * blockSize * 1.0e6 / sampleRate)));
            lastChange = runBlock (vocalDb);
            inARow = accept (lastChange) ? inARow + 1 : 0;
            if (inARow >= 20)
                return (n + 1) * blockSize / sampleRate;
        }
        return -1.0;
    }

    std::unique_ptr<HostedPlugin> vocal = loadBundle ("Melisorn", sampleRate, blockSize);
    std::unique_ptr<HostedPlugin> music = loadBundle ("Tessarel", sampleRate, blockSize);
    float lastChange = 0.0f;

private:
    uint32_t seed = 1;
};

bool duckedByTheDepth (float change) { return std::abs (change + duckDepthDb) < 1.5f; }
bool untouched (float change) { return std::abs (change) < 0.2f; }
} // namespace

// A DAW playing: blocks at the pace of the audio clock. The music drops by about the depth set
// under a singing vocal, comes back when the vocal stops, and stays put with the ducker off.
TEST (SuiteDucking, TessarelDucksUnderMelisornInOneProcessWhilePlaying)
{
    TwoTracks tracks;

    // Long limits: a loaded machine may starve the link's thread for a while.
    EXPECT_GT (tracks.runUntil (-100.0f, true, 20.0, untouched), 0.0) << "silent vocal; change " << tracks.lastChange;
    const auto ducked = tracks.runUntil (-14.0f, true, 30.0, duckedByTheDepth);
    EXPECT_GT (ducked, 0.0) << "singing vocal; change " << tracks.lastChange;
    RecordProperty ("secondsUntilDucked", std::to_string (ducked));

    EXPECT_GT (tracks.runUntil (-100.0f, true, 20.0, untouched), 0.0) << "the vocal stopped; change " << tracks.lastChange;

    ASSERT_TRUE (tracks.music->setParameter ("duckerEnabled", 0.0f));
    EXPECT_GT (tracks.runUntil (-14.0f, true, 20.0, untouched), 0.0) << "ducker off; change " << tracks.lastChange;
}

// An export faster than real time: the link carries the vocal on the wall clock, so the ducker
// follows late by as much audio as the render gets through meanwhile, but it does duck.
TEST (SuiteDucking, TessarelDucksUnderMelisornInOneProcessFasterThanRealTime)
{
    TwoTracks tracks;
    // Loaded and running before the export starts, as in a DAW.
    EXPECT_GT (tracks.runUntil (-100.0f, true, 20.0, untouched), 0.0) << "silent vocal; change " << tracks.lastChange;

    const auto start = std::chrono::steady_clock::now();
    const auto ducked = tracks.runUntil (-14.0f, false, 600.0, duckedByTheDepth);
    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_GT (ducked, 0.0) << "change " << tracks.lastChange;
    RecordProperty ("audioSecondsUntilDucked", std::to_string (ducked));
    RecordProperty ("timesRealTime", std::to_string (ducked / wallSeconds));
}
