// The vocal plug-in's commands to the beat plug-in, end to end: a Melisorn and a Tessarel
// processor in this process share the test's link folder as two plug-ins in one host would.
// Tessarel follows the commanded tempo and gain, and Melisorn reports where its tempo came from.
#include "beat/TessarelParameterIds.h"
#include "beat/TessarelProcessor.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (hostBpm);
        info.setIsPlaying (true);
        return info;
    }

    double hostBpm = 100.0;
};

float rmsOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getRMSLevel (0, 0, buffer.getNumSamples());
}

/** Both plug-ins prepared as a host prepares them, each running its blocks in turn. */
struct VocalAndBeat
{
    VocalAndBeat()
    {
        beat.setPlayHead (&beatHead);
        for (auto* id : { TessarelParameterIds::autoGainEnabled, TessarelParameterIds::duckerEnabled,
                          TessarelParameterIds::imagerEnabled })
            beat.parameters.getParameter (id)->setValueNotifyingHost (0.0f);

        vocal.setRateAndBufferSizeDetails (sampleRate, blockSize);
        vocal.prepareToPlay (sampleRate, blockSize);
        beat.setRateAndBufferSizeDetails (sampleRate, blockSize);
        beat.prepareToPlay (sampleRate, blockSize);
    }

    ~VocalAndBeat()
    {
        vocal.releaseResources();
        beat.releaseResources();
        beat.setPlayHead (nullptr);
    }

    /** One block each; the music is a steady sine, so the beat plug-in's gain shows in its level. */
    void runBlock()
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> voice (2, blockSize);
        voice.clear();
        vocal.processBlock (voice, midi);

        music.setSize (2, blockSize, false, false, true);
        for (int i = 0; i < blockSize; ++i, ++musicPosition)
            for (int ch = 0; ch < 2; ++ch)
                music.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) musicPosition / sampleRate));
        musicIn = rmsOf (music);
        beat.processBlock (music, midi);
        musicOut = rmsOf (music);
    }

    /** Runs blocks until the condition holds, at most 20 s; the links' poll threads carry the
        records between the two every 10 ms. */
    bool runUntil (const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < end)
        {
            for (int i = 0; i < 4; ++i)
                runBlock();
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return condition();
    }

    float musicGainDb() const { return 20.0f * std::log10 (musicOut / musicIn); }

    float tempoMode() { return beat.parameters.getRawParameterValue (TessarelParameterIds::tempoMode)->load(); }

    OrbelinProcessor vocal;
    TessarelProcessor beat;
    HostPlayHead beatHead;
    juce::AudioBuffer<float> music { 2, blockSize };
    juce::int64 musicPosition = 0;
    float musicIn = 0.0f, musicOut = 0.0f;
};
} // namespace

TEST (BeatCommands, TessarelFollowsTheCommandedTempoAndMelisornNamesTheSource)
{
    VocalAndBeat plugins;
    auto& vocal = plugins.vocal;
    auto& beat = plugins.beat;
    ASSERT_TRUE (vocal.link.isOpen());
    ASSERT_TRUE (beat.linkClient.isOpen());

    // Tessarel follows the host at first; Melisorn takes the beat plug-in's tempo.
    beat.parameters.getParameter (TessarelParameterIds::tempoMode)->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (plugins.runUntil ([&] { return vocal.tempoSource.load() == TempoSource::beatPlugin
                                                && vocal.currentTempo.load() == 100.0f; }));

    struct Step
    {
        const char* what;
        std::function<void()> command;
        float tessarelMode;     // the choice index of Tessarel's "tempoMode"
        float tempo;            // the tempo both end up with
        TempoSource source;
    };

    const Step steps[] = {
        { "BPM 128", [&] { vocal.sendTempoBpm (128.0f); }, 0.0f, 128.0f, TempoSource::commandedBeatPlugin },
        { "BPM 92 while commanded", [&] { vocal.sendTempoBpm (92.0f); }, 0.0f, 92.0f, TempoSource::commandedBeatPlugin },
        { "follow the host", [&] { vocal.sendTempoCommand (1); }, 1.0f, 100.0f, TempoSource::beatPlugin },
        { "BPM 140", [&] { vocal.sendTempoBpm (140.0f); }, 0.0f, 140.0f, TempoSource::commandedBeatPlugin },
        { "detect", [&] { vocal.sendTempoCommand (2); }, 0.0f, -1.0f, TempoSource::beatPlugin },
    };

    for (const auto& step : steps)
    {
        step.command();
        EXPECT_EQ (vocal.tempoCommanded.load(), step.source == TempoSource::commandedBeatPlugin) << step.what;

        const bool reached = plugins.runUntil ([&]
        {
            return plugins.tempoMode() == step.tessarelMode
                && (step.tempo < 0.0f || (beat.currentBpm.load() == step.tempo && vocal.currentTempo.load() == step.tempo))
                && vocal.tempoSource.load() == step.source;
        });
        EXPECT_TRUE (reached) << step.what << ": Tessarel mode " << plugins.tempoMode() << " at " << beat.currentBpm.load()
                              << " BPM; Melisorn " << vocal.currentTempo.load() << " BPM from source " << (int) vocal.tempoSource.load();
    }
}

TEST (BeatCommands, TessarelFollowsTheCommandedGainWithinItsLimits)
{
    VocalAndBeat plugins;
    auto& vocal = plugins.vocal;
    ASSERT_TRUE (plugins.runUntil ([&] { return plugins.beat.isVocalConnected(); }));

    struct Step
    {
        float change, commandDb, tessarelDb;
    };

    // The command stays within ±24 dB; Tessarel lifts the music by 12 dB at most.
    for (const auto step : { Step { 6.0f, 6.0f, 6.0f }, Step { -9.0f, -3.0f, -3.0f }, Step { 40.0f, 24.0f, 12.0f },
                             Step { -100.0f, -24.0f, -24.0f }, Step { 18.0f, -6.0f, -6.0f } })
    {
        vocal.adjustBeatGain (step.change);
        EXPECT_FLOAT_EQ (vocal.link.getBeatGainCommandDb(), step.commandDb) << step.change;

        const bool reached = plugins.runUntil ([&]
        {
            return plugins.beat.vocalCommandGainDb.load() == step.tessarelDb
                && std::abs (plugins.musicGainDb() - step.tessarelDb) < 0.05f;
        });
        EXPECT_TRUE (reached) << step.change << " dB: Tessarel commands " << plugins.beat.vocalCommandGainDb.load()
                              << " dB, the music comes out " << plugins.musicGainDb() << " dB";
    }
}

TEST (BeatCommands, NothingIsSentWhileTheLinkIsClosed)
{
    OrbelinProcessor vocal;   // never prepared: its link never opened
    ASSERT_FALSE (vocal.link.isOpen());

    vocal.sendTempoBpm (120.0f);
    vocal.sendTempoCommand (2);
    vocal.adjustBeatGain (6.0f);

    EXPECT_FALSE (vocal.tempoCommanded.load());
    EXPECT_EQ (vocal.link.getTempoCommand(), 0);
    EXPECT_EQ (vocal.link.getTempoCommandBpm(), 0.0f);
    EXPECT_EQ (vocal.link.getBeatGainCommandDb(), 0.0f);
    EXPECT_EQ (vocal.link.getVocalHeartbeatMs(), 0);
}
