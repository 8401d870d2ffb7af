// Each block of the vocal chain whose inner loop has been made cheaper renders a fixed signal,
// and the result is compared with the render stored in references/ from the earlier code. The
// error has to stay 100 dB below the signal.
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/DynamicsMath.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/effects/DelayPhraseDetector.h"
#include "vocal/processor/effects/VocalBandAnalyser.h"
#include "vocal/processor/reverb/ReverbSignalPath.h"

#include "SoundReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace soundtest;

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

} // namespace

TEST (VocalBlockSound, EachReworkedBlockSoundsAsItsStoredRender)
{
    for (const auto& c : cases())
        expectSoundsAsStored (c.name, c.render);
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
