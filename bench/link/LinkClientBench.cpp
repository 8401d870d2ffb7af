// Cost of what the audio thread does with the link client each block: publishing the own section
// with a heartbeat stamp, and reading the peer's liveness and beat clock from the cache.
#include "link/LinkClient.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace veltrane;

namespace
{
// A private link folder for the run, so the benchmark never touches a real session's link file.
struct BenchFolder
{
    BenchFolder()
    {
        auto base = std::filesystem::temp_directory_path() / ("link-bench-" + std::to_string (getpid()));
        std::filesystem::create_directories (base);
        folder = base;
        setenv ("VELTRANE_LINK_DIR", (folder / "link").c_str(), 1);
    }

    ~BenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all (folder, error);
    }

    std::filesystem::path folder;
};

BenchFolder& benchFolder()
{
    static BenchFolder instance;
    return instance;
}
}

static void publishVocalSection (benchmark::State& state)
{
    benchFolder();
    LinkClient client (LinkRole::vocal);
    client.start();
    float level = -30.0f;
    for (auto _ : state)
    {
        for (int band = 0; band < LinkRecord::numVocalBands; ++band)
            client.setVocalBandLevel (band, level);
        client.setVocalLevelDb (level);
        client.setVocalActive (true);
        client.stampHeartbeat();
        level = level < -1.0f ? level + 0.5f : -30.0f;
    }
    client.stop();
}
BENCHMARK (publishVocalSection);

static void readBeatClock (benchmark::State& state)
{
    benchFolder();
    LinkClient client (LinkRole::vocal);
    client.start();
    for (auto _ : state)
    {
        const bool alive = client.isBeatPluginAlive();
        benchmark::DoNotOptimize (alive);
        benchmark::DoNotOptimize (client.getBeatBpm());
        const auto clock = client.getBeatClock();
        benchmark::DoNotOptimize (clock);
    }
    client.stop();
}
BENCHMARK (readBeatClock);

// The beat plug-in's publication: a running phase, judged against the last write at each stamp.
static void publishRunningBeatPhase (benchmark::State& state)
{
    benchFolder();
    LinkClient client (LinkRole::beat);
    client.start();
    client.setBeatPhaseRateBpm (120.0f);
    float phase = 0.0f;
    for (auto _ : state)
    {
        phase = phase < 3.9f ? phase + 0.01f : 0.0f;
        client.setBeatPhase (phase);
        client.setBeatPhaseCorrected (phase);
        client.stampHeartbeat();
    }
    client.stop();
}
BENCHMARK (publishRunningBeatPhase);

static void stampHeartbeatOnly (benchmark::State& state)
{
    benchFolder();
    LinkClient client (LinkRole::beat);
    client.start();
    for (auto _ : state)
        client.stampHeartbeat();
    client.stop();
}
BENCHMARK (stampHeartbeatOnly);
