// The effect blocks of the vocal chain (modulator, air compensator, tempo delay with its feedback
// filters and phrase-following send, beat gate, DJ effects engine) render the fixed signal and are
// compared with renders stored from their earlier code: the error has to stay 100 dB below the
// signal. The DJ engine's cases run it idle first, so the histories its effects replay are the
// ones its idle blocks recorded.
#include "vocal/processor/djfx/DjFxEngine.h"
#include "vocal/processor/effects/AirCompensator.h"
#include "vocal/processor/effects/DelayPhraseDetector.h"
#include "vocal/processor/effects/BeatGate.h"
#include "vocal/processor/effects/Modulator.h"
#include "vocal/processor/effects/TempoDelay.h"

#include "SoundReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using namespace soundtest;

// The fields are filled by position from the braced lists in cases(), so their order has to match
// those lists: type, depth, delay, feedback, cross mix, then the three switches.
struct ModulatorSettings
{
    int lfoType;
    float depthMs, delayMs, feedback, crossMix;
    bool tape, feedbackInvert, mixInvert;
};

// s is captured by value, so the renderer keeps its own copy after this call returns; the rate is
// fixed at 3 for both modulator cases.
Renderer modulatorRender (ModulatorSettings s)
{
    return [s] (juce::AudioBuffer<float>& audio)
    {
        Modulator modulator;
        // Here prepare comes before the setters, while the delay below is set up first and
        // prepared last; each order is part of what the stored render fixes.
        modulator.prepare (sampleRate);
        modulator.setLfoType (s.lfoType);
        modulator.setRate (3.0f);
        modulator.setDepth (s.depthMs);
        modulator.setDelay (s.delayMs);
        modulator.setFeedback (s.feedback);
        modulator.setCrossMix (s.crossMix);
        modulator.setTape (s.tape);
        modulator.setFeedbackInvert (s.feedbackInvert);
        modulator.setMixInvert (s.mixInvert);
        // Default pieces of 512 give 93 full pieces and a last one of 384 samples.
        inBlocks (audio, [&] (float* const* c, int n) { modulator.process (c, 2, n); });
    };
}

// These fields are also filled by position: tempo, auto mode, ping-pong, note index, then
// feedback, mix, target level, high-pass and low-pass cutoffs.
struct DelaySettings
{
    double tempo;
    bool automatic, pingPong;
    int noteIndex;
    float feedback, mix, targetLevel, highPass, lowPass;
};

Renderer tempoDelayRender (DelaySettings s, int pieceSize)
{
    return [s, pieceSize] (juce::AudioBuffer<float>& audio)
    {
        TempoDelay delay;
        delay.setTempo (s.tempo);
        delay.setAutoMode (s.automatic);
        delay.setPingPong (s.pingPong);
        delay.setNoteIndex (s.noteIndex);
        delay.setFeedback (s.feedback);
        delay.setMix (s.mix);
        delay.setTargetLevel (s.targetLevel);
        delay.setHighPassCutoff (s.highPass);
        delay.setLowPassCutoff (s.lowPass);
        delay.setAutoSensitivity (0.8f);
        delay.prepare (sampleRate);

        // Half way through, the low-pass moves, as an automated cutoff would.
        int done = 0;
        inBlocks (audio, [&] (float* const* c, int n)
        {
            // done holds the samples before this piece, so the halved cutoff is set from the first
            // piece starting at or after 24000 and again before each later one. That is sample
            // 24064 for 512-sample pieces, 24000 for 64 and 24012 for 29.
            if (done >= numFrames / 2)
                delay.setLowPassCutoff (s.lowPass * 0.5f);
            delay.process (c, 2, n);
            done += n;
        }, pieceSize);
    };
}

Renderer beatGateRender (int division, int pieceSize)
{
    return [division, pieceSize] (juce::AudioBuffer<float>& audio)
    {
        BeatGate gate;
        gate.prepare (sampleRate);
        gate.setEnabled (true);
        gate.setDivision (division);
        for (int step = 0; step < BeatGate::numSteps; ++step)
            gate.setStep (step, (float) ((step * 7) % 5) / 4.0f);

        // The chain nudges the gate towards the host's beat now and then.
        int blocks = 0;
        inBlocks (audio, [&] (float* const* c, int n)
        {
            // blocks is incremented first, so the first nudge comes on the ninth piece. The counts
            // then alternate odd and even, giving -21.25 at 9, 37.5 at 18, -21.25 at 27 and so on.
            if (++blocks % 9 == 0)
                gate.setNudge (blocks % 2 == 0 ? 37.5 : -21.25);
            // The host tempo of 128 is passed on every call, nudged or not.
            gate.process (c, 2, n, 128.0);
        }, pieceSize);
    };
}

// The engine idles for `idleFrames`, then plays the effect `start` asks for with no beat clock.
Renderer djFxRender (const std::function<void (DjFxEngine&)>& start, int idleFrames, int pieceSize)
{
    // The lambda copies start, idleFrames and pieceSize, because the renderer runs after this
    // function has returned.
    return [start, idleFrames, pieceSize] (juce::AudioBuffer<float>& audio)
    {
        DjFxEngine engine;
        engine.prepare (sampleRate, pieceSize);
        int done = 0;
        inBlocks (audio, [&] (float* const* c, int n)
        {
            // This is true for one piece only, the first starting at or after idleFrames. With
            // 512-sample pieces and 30000 idle frames that is sample 30208, with 32 and 33000 it
            // is 33024, and with 100 and 26000 it is 26000.
            if (done >= idleFrames && done - n < idleFrames)
                start (engine);
            // Tempo and beat clock are set before every piece, idle pieces included.
            engine.setTempo (132.0);
            engine.setBeatClock (0.0f, false, 0, false);
            // The engine takes the two channels as separate pointers rather than a channel array
            // and count.
            engine.process (c[0], c[1], n);
            done += n;
        }, pieceSize);
    };
}

std::vector<Case> cases()
{
    return {
        { "modulator", modulatorRender ({ 1, 2.0f, 0.5f, 85.0f, 0.0f, false, true, false }) },
        { "modulator sine tape cross", modulatorRender ({ 0, 7.0f, 4.0f, 60.0f, 35.0f, true, false, true }) },
        { "air compensator", [] (juce::AudioBuffer<float>& audio)
          {
              AirCompensator air;
              air.prepare (sampleRate);
              air.setEnabled (true);
              air.setTargetLevel (0.0f);
              air.setSensitivity (1.0f);
              // detectLevel runs on each piece before process, so it reads the piece's unprocessed
              // input; 48000 divides into exactly 3000 pieces of 16.
              inBlocks (audio, [&] (float* const* c, int n)
              {
                  air.detectLevel (c, 2, n);
                  air.process (c, 2, n);
              }, 16);
          } },
        { "air compensator short blocks", [] (juce::AudioBuffer<float>& audio)
          {
              AirCompensator air;
              air.prepare (sampleRate);
              air.setEnabled (true);
              air.setTargetLevel (-12.0f);
              air.setMaxCompensation (9.0f);
              // 37-sample pieces leave a last piece of 11 samples after 1297 full ones.
              inBlocks (audio, [&] (float* const* c, int n)
              {
                  air.detectLevel (c, 2, n);
                  air.process (c, 2, n);
              }, 37);
          } },
        { "tempo delay auto ping-pong", tempoDelayRender ({ 600.0, true, true, 3, 0.5f, 0.8f, 0.25f, 100.0f, 6000.0f }, blockSize) },
        { "tempo delay saturated", tempoDelayRender ({ 150.0, false, false, 0, 0.7f, 1.0f, 1.0f, 300.0f, 12000.0f }, 64) },
        { "tempo delay ping-pong short blocks", tempoDelayRender ({ 90.0, false, true, 0, 0.7f, 0.6f, 0.9f, 40.0f, 3000.0f }, 29) },
        { "beat gate", beatGateRender (3, blockSize) },
        { "beat gate short blocks", beatGateRender (1, 45) },
        { "dj pattern after idle", djFxRender ([] (DjFxEngine& e) { e.setPreset (5); e.requestEffect(); }, 30000, blockSize) },
        { "dj chop after idle", djFxRender ([] (DjFxEngine& e) { e.setPreset (19); e.requestEffect(); }, 33000, 32) },
        { "dj tape stop after idle", djFxRender ([] (DjFxEngine& e) { e.requestTapeStop(); }, 26000, 100) },
    };
}
} // namespace

TEST (EffectsSound, EachEffectBlockSoundsAsItsStoredRender)
{
    for (const auto& c : cases())
        expectSoundsAsStored (c.name, c.render);
}

TEST (EffectsSound, PhraseDetectorOverStretchesGivesItsSampleBySampleLevels)
{
    // Levels that glide through both thresholds (so that the decisions near them are taken),
    // hold just at them, and non-finite samples on either side; stretches of uneven lengths.
    std::vector<float> left, right;
    // These are four seconds of samples: the level rises 20 dB per second from -60 dB for three
    // seconds, then holds at -28.5 dB with a wobble of 0.001 dB.
    for (int i = 0; i < 4 * numFrames; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto levelDb = t < 3.0 ? -60.0 + 20.0 * t : -28.5 + 0.001 * std::sin (t);
        // Within each 0.7 s, the first 0.5 s plays at full level and the rest 40 dB down, so the
        // signal keeps stopping and starting.
        const auto amplitude = std::pow (10.0, levelDb / 20.0) * (std::fmod (t, 0.7) < 0.5 ? 1.0 : 0.01);
        left.push_back ((float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * t)));
        right.push_back ((float) (0.9 * amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 203.0 * t)));
    }
    // The bad values sit at 1000 and 77777 in the rising part and 150001 in the held part, so the
    // states around each are compared.
    left[1000] = std::numeric_limits<float>::quiet_NaN();
    right[77777] = std::numeric_limits<float>::infinity();
    left[150001] = -std::numeric_limits<float>::infinity();

    for (const auto sensitivity : { 0.2f, 0.8f })
    {
        SCOPED_TRACE (sensitivity);
        const auto thresholds = DelayPhraseDetector::thresholdsForSensitivity (sensitivity);
        DelayPhraseDetector bySample, byStretch;
        // Both detectors get the same preparation and timing, so a difference can only come from
        // processBlock against processSample.
        for (auto* d : { &bySample, &byStretch })
        {
            d->prepare (sampleRate);
            d->setTiming (2400, 480, 960);
        }

        std::vector<float> sends (left.size());
        int opened = 0;
        // start moves on by the old n before n changes. Lengths run 1, 14, 27, 40 and so on,
        // adding 13 and wrapping through modulo 97: 92 is followed by 105 and then 21.
        for (size_t start = 0, n = 1; start < left.size(); start += n, n = n % 97 + 13)
        {
            // The last stretch is cut to what remains of the 192000 samples.
            n = std::min (n, left.size() - start);
            byStretch.processBlock (left.data() + start, right.data() + start, sends.data() + start, (int) n, thresholds);
            for (size_t i = start; i < start + n; ++i)
            {
                const auto expected = bySample.processSample (left[i], right[i], thresholds);
                // Equality is exact, so the stretch path has to give the per-sample result bit for
                // bit; the first mismatch ends the test and reports its sample.
                ASSERT_EQ (sends[i], expected) << "sample " << i;
                opened += expected > 0.0f ? 1 : 0;
            }
            // Ramp and active state must also agree at every stretch boundary, not only the sends.
            ASSERT_EQ (byStretch.getRamp(), bySample.getRamp());
            ASSERT_EQ (byStretch.isActive(), bySample.isActive());
        }
        // opened starts at zero for each sensitivity, so each of the two has to open the send at
        // least once.
        EXPECT_GT (opened, 0);   // the send did open, so both ways through the states were taken
    }
}
