// The dynamics and equaliser blocks in the settings the first renders leave out (hard knee, manual
// make-up, linked and wideband de-essing, listen, mono, a gate without side-chain filter or with a
// long hold, every equaliser section), in host blocks of uneven sizes, with settings changed
// mid-render and a few non-finite or huge samples near the end. Each render has to stay as it was
// stored from the code before its inner loops were reworked.
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/MatchEq.h"
#include "vocal/processor/dynamics/NoiseGate.h"

#include "SoundReference.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using namespace soundtest;

using Process = std::function<void (float* const*, int numChannels, int numSamples)>;

// Host blocks from one sample to far more than a processing stretch, none a multiple of another.
void inUnevenBlocks (juce::AudioBuffer<float>& audio, int numChannels, const Process& process,
                     const std::function<void (int start)>& beforeBlock = {})
{
    // The sizes are used in this order and repeat; one round covers 7490 samples, so the
    // 48000-sample signal takes six full rounds (44940 samples) and part of a seventh.
    constexpr std::array<int, 8> sizes { 32, 512, 37, 4096, 1, 700, 63, 2049 };
    int start = 0;

    // k counts blocks and picks the size as k modulo 8; since every size is at least 1, the loop
    // passes each sample once and stops when start reaches the buffer's length.
    for (size_t k = 0; start < audio.getNumSamples(); ++k)
    {
        // The last block is cut to what remains: after 44940 + 32 + 512 + 37 = 45521 samples, the
        // 4096 turn gets only 2479.
        const auto count = std::min (sizes[k % sizes.size()], audio.getNumSamples() - start);

        // Settings change only here, between blocks, so a change meant for the midpoint lands at
        // the first block whose start passes it. With these sizes the 4096-sample block runs from
        // 23051, so the first start above 24000 is 27147.
        if (beforeBlock)
            beforeBlock (start);

        // Both channel pointers are always formed because the buffer holds two channels. When
        // numChannels is 1 the call is told to use only the first, yet both channels are still
        // compared with the stored render.
        float* channels[2] = { audio.getWritePointer (0) + start, audio.getWritePointer (1) + start };
        process (channels, numChannels, count);
        start += count;
    }
}

// Non-finite and near-overflow samples in the last tenth of a second, after the part the
// comparison is mostly about.
void addBadSamplesNearTheEnd (juce::AudioBuffer<float>& audio)
{
    // With numFrames at 48000 this is sample 44000. NaN lands there on the left and infinity 7
    // samples later on the right, both inside the 2049-sample block that starts at 42891.
    const auto at = numFrames - 4000;
    audio.setSample (0, at, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, at + 7, std::numeric_limits<float>::infinity());
    // 3.0e38 is just below the largest float (about 3.4e38), so any gain above about 1.1 dB
    // applied to it overflows to infinity; the next value is negative and on the other channel.
    audio.setSample (0, at + 900, 3.0e38f);
    audio.setSample (1, at + 901, -1.0e37f);
}

std::vector<Case> cases()
{
    return {
        { "de-esser linked wideband", [] (juce::AudioBuffer<float>& audio)
          {
              DeEsser deEsser;
              deEsser.setThreshold (-36.0f);
              deEsser.setRatio (6.0f);
              deEsser.setWideband (true);
              deEsser.setStereoLink (true);
              deEsser.prepare (sampleRate, blockSize);
              addBadSamplesNearTheEnd (audio);
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { deEsser.process (c, m, n); });
          } },
        { "de-esser listen mono", [] (juce::AudioBuffer<float>& audio)
          {
              DeEsser deEsser;
              deEsser.setThreshold (-42.0f);
              deEsser.setListen (true);
              deEsser.setStereoLink (false);
              deEsser.setCrossoverFrequency (4000.0f);
              deEsser.prepare (sampleRate, blockSize);
              // numChannels 1 runs the de-esser on the left channel only, with stereo link off and
              // listen on.
              inUnevenBlocks (audio, 1, [&] (float* const* c, int m, int n) { deEsser.process (c, m, n); });
          } },
        { "de-esser defaults retuned", [] (juce::AudioBuffer<float>& audio)
          {
              DeEsser deEsser;
              // prepare is given 32 samples while host blocks reach 4096, so blocks longer than
              // the prepared size are part of this render.
              deEsser.prepare (sampleRate, 32);
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { deEsser.process (c, m, n); },
                              [&] (int start)
                              {
                                  // The frequency test lets the three setters run at the first
                                  // block starting past 24000, which is 27147. It stops them
                                  // repeating once getParameters reports 7000 Hz.
                                  if (start > numFrames / 2 && deEsser.getParameters().frequencyHz != 7000.0f)
                                  {
                                      deEsser.setCrossoverFrequency (7000.0f);
                                      deEsser.setMaxReduction (6.0f);
                                      deEsser.setAttack (0.5f);
                                  }
                              });
          } },
        { "compressor hard knee manual make-up", [] (juce::AudioBuffer<float>& audio)
          {
              Compressor compressor;
              compressor.setThreshold (-20.0f);
              compressor.setRatio (8.0f);
              compressor.setAttack (1.0f);
              compressor.setRelease (30.0f);
              // Knee 0 and auto make-up off select the hard knee and manual make-up that this case
              // covers; like every setting here, they are applied before prepare.
              compressor.setKnee (0.0f);
              compressor.setAutoMakeup (false);
              compressor.setMakeupGain (6.0f);
              compressor.prepare (sampleRate);
              addBadSamplesNearTheEnd (audio);
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { compressor.process (c, m, n); });
          } },
        { "compressor mono wide knee", [] (juce::AudioBuffer<float>& audio)
          {
              Compressor compressor;
              compressor.setThreshold (-30.0f);
              compressor.setRatio (3.0f);
              compressor.setKnee (12.0f);
              compressor.setInputGain (-4.0f);
              compressor.prepare (sampleRate);
              inUnevenBlocks (audio, 1, [&] (float* const* c, int m, int n) { compressor.process (c, m, n); },
                              [&] (int start)
                              {
                                  // From the block starting at 27147 on, the attack is set again
                                  // before every block, each time with the same value.
                                  if (start > numFrames / 2)
                                      compressor.setAttack (0.2f);
                              });
          } },
        { "noise gate unfiltered to silence", [] (juce::AudioBuffer<float>& audio)
          {
              NoiseGate gate;
              // This case fills a NoiseGateSettings and applies it whole through setParameters,
              // while the long-hold case uses the single setters.
              NoiseGateSettings s;
              s.autoThreshold = false;
              s.sidechainFilterEnabled = false;
              s.thresholdDb = -25.0f;
              s.rangeDb = -100.0f;
              s.ratio = 50.0f;
              s.attackMs = 0.3f;
              // Hold 0 ms, with a 0.3 ms attack and 15 ms release, is the fastest gate timing
              // among these cases.
              s.holdMs = 0.0f;
              s.releaseMs = 15.0f;
              gate.setParameters (s);
              gate.prepare (sampleRate, blockSize);
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { gate.process (c, m, n); });
          } },
        { "noise gate mono long hold", [] (juce::AudioBuffer<float>& audio)
          {
              NoiseGate gate;
              gate.setReferenceGain (-5.0f);
              gate.setRange (-60.0f);
              gate.setHold (300.0f);
              gate.setRatio (4.0f);
              gate.setSidechainHighPass (300.0f);
              gate.setSidechainLowPass (3000.0f);
              // As in the retuned de-esser, prepare gets 32 while host blocks go up to 4096.
              gate.prepare (sampleRate, 32);
              inUnevenBlocks (audio, 1, [&] (float* const* c, int m, int n) { gate.process (c, m, n); },
                              [&] (int start)
                              {
                                  // The hold drops from 300 ms to 5 ms at the block starting at
                                  // 27147 and is set again before each later block.
                                  if (start > numFrames / 2)
                                      gate.setHold (5.0f);
                              });
          } },
        { "match eq every section", [] (juce::AudioBuffer<float>& audio)
          {
              MatchEq eq;
              // Bands alternate: even indices get +5 dB and odd ones -4 dB, so no band stays at 0
              // dB.
              for (int b = 0; b < MatchEq::numBands; ++b)
                  eq.setBandGain (b, b % 2 == 0 ? 5.0f : -4.0f);
              eq.setBrightness (4.0f);
              eq.setInputGain (3.0f);
              eq.setLowCutFrequency (120.0f);
              eq.prepare (sampleRate);
              addBadSamplesNearTheEnd (audio);
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { eq.process (c, m, n); },
                              [&] (int start)
                              {
                                  // Band 2 moves to 900 Hz from sample 27147 on and is set again
                                  // before each later block.
                                  if (start > numFrames / 2)
                                      eq.setBandFrequency (2, 900.0f);
                              });
          } },
        { "match eq low cut alone", [] (juce::AudioBuffer<float>& audio)
          {
              MatchEq eq;
              eq.setLowCutFrequency (250.0f);
              eq.prepare (sampleRate);
              // The test signal's left channel is at most 0.8 of tone plus 0.3 of noise, so after
              // a gain of 4 its peaks can reach about 4.4.
              audio.applyGain (4.0f);   // some peaks beyond the clip at 2
              inUnevenBlocks (audio, 2, [&] (float* const* c, int m, int n) { eq.process (c, m, n); });
          } },
        { "match eq mono", [] (juce::AudioBuffer<float>& audio)
          {
              MatchEq eq;
              eq.setBandGain (1, 6.0f);
              eq.setBandGain (4, -6.0f);
              // With the low cut off and only bands 1 and 4 moved, this case exercises the band
              // sections on a single channel.
              eq.setLowCutEnabled (false);
              eq.prepare (sampleRate);
              inUnevenBlocks (audio, 1, [&] (float* const* c, int m, int n) { eq.process (c, m, n); });
          } },
    };
}

} // namespace

// All ten cases are compared at the default limit of -100 dB. An ASSERT failing inside
// expectSoundsAsStored ends only that case's check, and the loop goes on to the next.
TEST (DynamicsSound, EachSettingSoundsAsItsStoredRender)
{
    for (const auto& c : cases())
        expectSoundsAsStored (c.name, c.render);
}
