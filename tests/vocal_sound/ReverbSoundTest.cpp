// The reverb in the settings its stored default render leaves out: tempo-synchronised pre-delays,
// other rooms, decays, damping and widths, a mono bus, settings that move from block to block,
// another sample rate, odd host block sizes, and input loud enough to overflow the tank. Each
// render is compared with the one stored from the earlier code.
#include "vocal/processor/reverb/ReverbSignalPath.h"

#include "SoundReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using namespace soundtest;

struct ReverbCase
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&)> render;
};

ReverbParameterValues roomWithPreDelays()
{
    ReverbParameterValues v;
    v.lowPreDelay = 5;
    v.highPreDelay = 9;
    v.lowGain = -3.0f;
    v.lowRoomSize = 0.5f;
    v.lowDiffusion = 0.4f;
    v.lowDecay = 1.2f;
    v.lowER = 0.9f;
    v.lowWidth = 0.6f;
    v.lowBoost = 4.0f;
    v.highGain = 2.0f;
    v.highRoomSize = 1.0f;
    v.highDiffusion = 1.0f;
    v.highDecay = 6.0f;
    v.highER = 0.1f;
    v.highWidth = 0.3f;
    v.highDamping = 0.0f;
    v.crossoverFreq = 900.0f;
    v.eqFreq = { 150.0f, 1200.0f, 6000.0f };
    v.eqGain = { -4.0f, 3.0f, -6.0f };
    v.eqQ = { 1.0f, 2.0f, 0.7f };
    v.masterVolume = -2.0f;
    v.dryWet = 80.0f;
    return v;
}

std::vector<ReverbCase> reverbCases()
{
    return {
        { "reverb pre-delays", [] (juce::AudioBuffer<float>& audio)
          {
              ReverbSignalPath reverb;
              reverb.prepare (sampleRate, 900.0f);
              const auto values = roomWithPreDelays();
              inBlocks (audio, [&] (float* const* c, int n) { reverb.process (c, 2, n, values, 92.0f); }, 37);
          } },
        { "reverb mono damped", [] (juce::AudioBuffer<float>& audio)
          {
              ReverbSignalPath reverb;
              reverb.prepare (sampleRate, 500.0f);
              ReverbParameterValues values;
              values.highDamping = 1.0f;
              values.lowPreDelay = 2;
              values.highPreDelay = 12;
              values.dryWet = 100.0f;
              inBlocks (audio, [&] (float* const* c, int n) { reverb.process (c, 1, n, values, 140.0f); }, 4096);
          } },
        { "reverb moving settings", [] (juce::AudioBuffer<float>& audio)
          {
              // Read as a 44.1 kHz signal: other line lengths and designs.
              ReverbSignalPath reverb;
              reverb.prepare (44100.0, 500.0f);
              auto values = roomWithPreDelays();
              int block = 0;
              inBlocks (audio, [&] (float* const* c, int n)
              {
                  const auto phase = (float) (block % 40) / 40.0f;
                  values.crossoverFreq = 300.0f + 1500.0f * phase;
                  values.eqGain[1] = -10.0f + 20.0f * phase;
                  values.dryWet = block % 30 < 15 ? 20.0f : 90.0f;
                  values.masterVolume = block % 50 < 25 ? 0.0f : -6.0f;
                  values.lowDecay = 0.5f + 4.0f * phase;
                  values.highDamping = 1.0f - phase;
                  values.lowDiffusion = phase;
                  values.lowBoost = -6.0f + 12.0f * phase;
                  values.lowPreDelay = 1 + block % 12;
                  reverb.process (c, 2, n, values, 60.0f + (float) (block % 9) * 25.0f);
                  ++block;
              }, 32);
          } },
        { "reverb overload", [] (juce::AudioBuffer<float>& audio)
          {
              // Input near the float range drives the tank into overflow: what comes out is what
              // the clean-up of non-finite values leaves.
              audio.applyGain (1.0e38f);
              ReverbSignalPath reverb;
              reverb.prepare (sampleRate, 500.0f);
              ReverbParameterValues values;
              values.lowGain = 12.0f;
              values.highGain = 12.0f;
              values.lowDecay = 10.0f;
              values.highDecay = 10.0f;
              values.dryWet = 100.0f;
              inBlocks (audio, [&] (float* const* c, int n) { reverb.process (c, 2, n, values, 120.0f); });
          } },
    };
}

} // namespace

TEST (ReverbSound, EachSettingSoundsAsItsStoredRender)
{
    for (const auto& c : reverbCases())
        expectSoundsAsStored (c.name, c.render);
}
