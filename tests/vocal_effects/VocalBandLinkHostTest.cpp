// What the beat plug-in's ducker sees of the vocal: the built Melisorn bundle, run through our
// host, publishes its band values, overall level and voice-present flag into the link record.
#include "link/LinkClient.h"
#include "link/LinkRecord.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace veltrane::test;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 64;   // the analyser smooths once per block: short blocks settle sooner

    std::optional<veltrane::LinkRecord> readLinkRecord()
    {
        const auto file = veltrane::platform::linkFolder() / veltrane::LinkClient::recordFileName;
        const auto bytes = veltrane::platform::readSmallFile (file, veltrane::LinkRecord::byteSize * 2);

        if (! bytes.has_value())
            return std::nullopt;

        return veltrane::LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (bytes->data()), bytes->size());
    }

    // The record is written by the link client's poll thread: wait for a record that satisfies
    // `accept` (at most half a minute: a loaded machine may keep that thread waiting) and return
    // the last one read.
    template <typename Accept>
    std::optional<veltrane::LinkRecord> waitForRecord (Accept&& accept)
    {
        std::optional<veltrane::LinkRecord> last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (std::chrono::steady_clock::now() < deadline)
        {
            last = readLinkRecord();

            if (last.has_value() && accept (*last))
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return last;
    }

    void runBlocks (veltrane::host::HostedPlugin& plugin, int blocks, const std::function<void (juce::AudioBuffer<float>&, int)>& fill)
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int n = 0; n < blocks; ++n)
        {
            fill (block, n);
            plugin.processBlock (block);
        }
    }

    void fillNoise (juce::AudioBuffer<float>& block, int n, float amplitude)
    {
        const auto audio = makeNoise (2, blockSize, sampleRate, amplitude, (uint32_t) n + 1);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio.channels[(size_t) c].data(), blockSize);
    }

    // What a steady broadband vocal settles at in band k: the overall level moved by 0.6 of the
    // band's weight and 0.4 of its centre tilt (both in dB).
    float settledBand (float overall, int band)
    {
        const float weights[] = { 0.15f, 0.25f, 0.3f, 0.2f, 0.1f };
        const float tilts[] = { 0.8f, 1.0f, 1.0f, 1.5f, 1.5f };
        return overall + 0.6f * 20.0f * std::log10 (weights[band]) + 0.4f * 20.0f * std::log10 (tilts[band]);
    }
}

TEST (VocalBandLink, SteadyVoiceIsPublishedAsPresentWithItsBandValues)
{
    auto plugin = loadBundle ("Melisorn", sampleRate, blockSize);

    // About 23 s of steady noise at -20 dB RMS: enough blocks for every smoothing to settle.
    const auto amplitude = std::pow (10.0f, -20.0f / 20.0f) * std::sqrt (3.0f);
    runBlocks (*plugin, 16000, [amplitude] (juce::AudioBuffer<float>& b, int n) { fillNoise (b, n, amplitude); });

    const auto record = waitForRecord ([] (const veltrane::LinkRecord& r) { return r.vocalActive; });
    ASSERT_TRUE (record.has_value()) << "no link record was written";
    EXPECT_TRUE (record->vocalActive);
    EXPECT_GT (record->vocalLevelDb, -40.0f);
    EXPECT_LT (record->vocalLevelDb, 0.0f);

    for (int k = 0; k < veltrane::LinkRecord::numVocalBands; ++k)
        EXPECT_NEAR (record->vocalBandLevels[(size_t) k], settledBand (record->vocalLevelDb, k), 1.0f) << "band " << k;
}

TEST (VocalBandLink, ConstantInputReadsAsFloorAndNoVoice)
{
    auto plugin = loadBundle ("Melisorn", sampleRate, blockSize);

    const auto amplitude = std::pow (10.0f, -20.0f / 20.0f) * std::sqrt (3.0f);
    runBlocks (*plugin, 6000, [amplitude] (juce::AudioBuffer<float>& b, int n) { fillNoise (b, n, amplitude); });
    ASSERT_TRUE (waitForRecord ([] (const veltrane::LinkRecord& r) { return r.vocalActive; }).value_or (veltrane::LinkRecord {}).vocalActive)
        << "the voice never became present";

    // A constant input is removed by the analyser's DC blocker: the level falls to the -60 floor.
    runBlocks (*plugin, 20000, [] (juce::AudioBuffer<float>& b, int)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, blockSize);
    });

    const auto record = waitForRecord ([] (const veltrane::LinkRecord& r) { return ! r.vocalActive && r.vocalLevelDb < -59.0f; });
    ASSERT_TRUE (record.has_value());
    EXPECT_FALSE (record->vocalActive);
    EXPECT_NEAR (record->vocalLevelDb, -60.0f, 1.0f);
}
