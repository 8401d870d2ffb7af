// Each block of the vocal chain whose inner loop has been made cheaper renders a fixed signal,
// and the result is compared with the render stored in references/ from the earlier code. The
// error has to stay 100 dB below the signal. VELTRANE_WRITE_SOUND_REFERENCES=1 rewrites the files
// instead (only ever from the code whose sound they are meant to keep).
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/DynamicsMath.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/effects/DelayPhraseDetector.h"
#include "vocal/processor/effects/VocalBandAnalyser.h"
#include "vocal/processor/reverb/ReverbSignalPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numFrames = 48000;
constexpr int blockSize = 512;

// A second of a voice-like signal: a tone with harmonics and a sibilant noise burst, in
// phrases that rise, fall and stop, so that every detector crosses its thresholds both ways.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> signal (2, numFrames);
    std::mt19937 random (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto phrase = std::fmod (t, 0.25);
        const auto envelope = phrase < 0.15 ? std::sin (juce::MathConstants<double>::pi * phrase / 0.15) : 0.0;
        const auto voice = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                         + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t);
        const auto sibilance = phrase > 0.1 && phrase < 0.14 ? 0.3 : 0.0;
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, (float) (envelope * voice * (c == 0 ? 1.0 : 0.8)) + (float) sibilance * noise (random));
    }
    return signal;
}

using Renderer = std::function<void (juce::AudioBuffer<float>&)>;

// Runs a block's process over the signal in host-sized pieces.
void inBlocks (juce::AudioBuffer<float>& audio, const std::function<void (float* const*, int)>& process)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, audio.getNumSamples() - start);
        float* channels[2] = { audio.getWritePointer (0) + start, audio.getWritePointer (1) + start };
        process (channels, count);
    }
}

struct Case
{
    const char* name;
    Renderer render;
};

std::vector<Case> cases()
{
    return {
        { "compressor", [] (juce::AudioBuffer<float>& audio)
          {
              Compressor compressor;
              compressor.setThreshold (-24.0f);
              compressor.setRatio (4.0f);
              compressor.setAttack (5.0f);
              compressor.setRelease (60.0f);
              compressor.setKnee (6.0f);
              compressor.setInputGain (3.0f);
              compressor.prepare (sampleRate);
              inBlocks (audio, [&] (float* const* c, int n) { compressor.process (c, 2, n); });
          } },
        { "noise gate", [] (juce::AudioBuffer<float>& audio)
          {
              NoiseGate gate;
              gate.setThreshold (-30.0f);
              gate.setRange (-40.0f);
              gate.setAttack (1.0f);
              gate.setHold (20.0f);
              gate.setRelease (50.0f);
              gate.prepare (sampleRate, blockSize);
              inBlocks (audio, [&] (float* const* c, int n) { gate.process (c, 2, n); });
          } },
        { "de-esser", [] (juce::AudioBuffer<float>& audio)
          {
              DeEsser deEsser;
              deEsser.setThreshold (-30.0f);
              deEsser.setRatio (4.0f);
              deEsser.setStereoLink (false);
              deEsser.prepare (sampleRate, blockSize);
              inBlocks (audio, [&] (float* const* c, int n) { deEsser.process (c, 2, n); });
          } },
        { "phrase detector", [] (juce::AudioBuffer<float>& audio)
          {
              // The automatic send level it follows, written over the left channel.
              DelayPhraseDetector detector;
              detector.prepare (sampleRate);
              detector.setTiming (2400, 480, 960);
              const auto thresholds = DelayPhraseDetector::thresholdsForSensitivity (1.0f);
              for (int i = 0; i < audio.getNumSamples(); ++i)
                  audio.setSample (0, i, detector.processSample (audio.getSample (0, i), audio.getSample (1, i), thresholds));
          } },
        { "reverb", [] (juce::AudioBuffer<float>& audio)
          {
              ReverbSignalPath reverb;
              reverb.prepare (sampleRate, 500.0f);
              ReverbParameterValues values;
              values.dryWet = 60.0f;
              inBlocks (audio, [&] (float* const* c, int n) { reverb.process (c, 2, n, values, 120.0f); });
          } },
    };
}

juce::File referenceFile (const char* name)
{
    return juce::File (VELTRANE_SOUND_REFERENCES).getChildFile (juce::String (name).replaceCharacter (' ', '-') + ".f32");
}

// Error energy over signal energy, in dB; identical renders give -400.
double errorDb (const juce::AudioBuffer<float>& actual, const juce::MemoryBlock& stored)
{
    const auto* expected = static_cast<const float*> (stored.getData());
    double error = 0.0, signal = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numFrames; ++i)
        {
            const auto e = (double) expected[c * numFrames + i];
            const auto d = (double) actual.getSample (c, i) - e;
            error += d * d;
            signal += e * e;
        }
    return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / std::max (signal, 1.0e-30));
}
} // namespace

TEST (VocalBlockSound, EachReworkedBlockSoundsAsItsStoredRender)
{
    const auto writing = std::getenv ("VELTRANE_WRITE_SOUND_REFERENCES") != nullptr;

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto audio = testSignal();
        c.render (audio);

        const auto file = referenceFile (c.name);
        if (writing)
        {
            juce::MemoryBlock data;
            for (int ch = 0; ch < 2; ++ch)
                data.append (audio.getReadPointer (ch), sizeof (float) * (size_t) numFrames);
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            continue;
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();
        ASSERT_EQ (stored.getSize(), sizeof (float) * 2 * (size_t) numFrames);

        // The block must have done something, or the comparison would prove nothing.
        const auto dry = testSignal();
        ASSERT_GT (errorDb (dry, stored), -60.0);

        const auto error = errorDb (audio, stored);
        ::testing::Test::RecordProperty (juce::String (c.name).replaceCharacter (' ', '_').toStdString() + "_error_db", juce::String (error, 1).toStdString());
        EXPECT_LT (error, -100.0);
    }
}

TEST (VocalBlockSound, FastDecibelConversionsStayWithinAThousandthOfADecibel)
{
    // Over the whole range the blocks use, from the -100 dB floor to far above full scale, with
    // several points per float exponent; the bound met is far tighter than the 0.001 dB promised.
    double worstLevel = 0.0, worstGain = 0.0;
    for (double dB = -200.0; dB <= 60.0; dB += 0.00731)
    {
        const auto x = (float) std::pow (10.0, dB / 20.0);
        worstLevel = std::max (worstLevel, std::abs ((double) dynamicsdsp::fastDecibels (x) - 20.0 * std::log10 ((double) x)));

        const auto gain = (double) dynamicsdsp::fastGainFromDecibels ((float) dB);
        worstGain = std::max (worstGain, std::abs (20.0 * std::log10 (gain) - (double) (float) dB));
    }
    EXPECT_LT (worstLevel, 1.0e-4);
    EXPECT_LT (worstGain, 1.0e-4);

    // The edges the blocks rely on: the floor, silence, and non-finite levels.
    EXPECT_EQ (dynamicsdsp::levelDb (0.0f), -100.0f);
    EXPECT_EQ (dynamicsdsp::levelDb (-1.0f), -100.0f);
    EXPECT_EQ (dynamicsdsp::levelDb (std::nanf ("")), -100.0f);
    EXPECT_EQ (dynamicsdsp::levelDb (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_EQ (dynamicsdsp::gainFromDb (-100.0f), 0.0f);
    EXPECT_FLOAT_EQ (dynamicsdsp::gainFromDb (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (dynamicsdsp::gainFromDb (-6.0f), 0.501187234f);
}

TEST (VocalBlockSound, BandMetersSharingOneFilterReadAsIfEachFilteredItself)
{
    // Blocks of changing sizes and levels, with silence and a non-finite block in between; mono
    // and stereo. Every meter of the analyser must read exactly what a meter of its own gives.
    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        VocalBandAnalyser analyser;
        analyser.prepare (sampleRate);
        std::vector<VocalBandMeter> ownFilters;
        for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
            ownFilters.push_back (analyser.getMeter (k));

        auto signal = testSignal();
        int start = 0;
        for (const int length : { 512, 37, 1024, 1, 480, 2048, 300, 512, 4096, 700 })
        {
            if (start + length > numFrames)
                break;

            if (length == 480)
                signal.clear (start, length);
            if (length == 300)
                signal.setSample (0, start + 10, std::numeric_limits<float>::quiet_NaN());

            const float* channels[2] = { signal.getReadPointer (0) + start, signal.getReadPointer (1) + start };
            analyser.process (channels, numChannels, length);

            const auto finite = length != 300;
            for (auto& meter : ownFilters)
                if (finite)
                    meter.measure (channels, numChannels, length);
                else
                    meter.clearFilter();

            for (int k = 0; k < VocalBandAnalyser::numBands; ++k)
                ASSERT_EQ (analyser.getMeter (k).getLevel(), ownFilters[(size_t) k].getLevel()) << "band " << k << " at " << start;

            start += length;
        }
    }
}
