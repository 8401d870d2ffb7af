// The match's arithmetic: difference curve, corrections, derived settings, the de-esser band
// search and the render job's outcomes.
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/VocalMatch.h"

#include <gtest/gtest.h>

using namespace melisorn;
using namespace melisorn::test;
using namespace veltrane::test;

namespace
{
// A valid profile with every band and the overall level at the same value.
BandProfile flatProfile (float level)
{
    BandProfile p;
    p.levels.fill (level);
    p.overallLevel = level;
    p.valid = true;
    return p;
}

// Only mean and p90 are set; the other statistics keep their defaults.
DynamicsStats stats (float mean, float p90)
{
    DynamicsStats s;
    s.mean = mean;
    s.p90 = p90;
    s.valid = true;
    return s;
}
}

TEST (VocalMatch, DifferenceCurve)
{
    const auto source = flatProfile (-40.0f);

    // intensity 0: nothing but band 0's -18 dB
    const auto silentCurve = computeMatchCurve (flatProfile (-20.0f), source, 0.0f);
    EXPECT_EQ (silentCurve[0], -18.0f);
    for (int i = 1; i < numGraphicBands; ++i)
        EXPECT_EQ (silentCurve[(size_t) i], 0.0f);

    // 20 dB louder everywhere: 20 * 0.69 * 0.7 = 9.66 dB where the weights are flat
    const auto louder = computeMatchDifference (flatProfile (-20.0f), source, 1.0f);
    EXPECT_NEAR (louder[10], 9.66f, 1.0e-3f);
    // The ±18 dB bound holds for every band, not only band 10.
    for (auto v : louder)
        EXPECT_LE (std::abs (v), 18.0f);

    // one band 30 dB above: 41.79 dB before smoothing, clamped after
    auto reference = source;
    reference.levels[27] += 30.0f;
    EXPECT_EQ (computeMatchDifference (reference, source, 1.0f)[27], 18.0f);

    // an invalid profile on either side gives a flat curve with band 0 forced down
    BandProfile invalid;
    const auto flat = computeMatchCurve (flatProfile (-20.0f), invalid, 1.0f);
    EXPECT_EQ (flat[0], -18.0f);
    EXPECT_EQ (flat[5], 0.0f);

    // a NaN level cannot reach the equaliser
    auto poisoned = reference;
    poisoned.levels[12] = std::numeric_limits<float>::quiet_NaN();
    for (auto v : computeMatchCurve (poisoned, source, 1.0f))
        EXPECT_TRUE (std::isfinite (v));
}

TEST (VocalMatch, FixedCorrectionsPerBand)
{
    // Each row pairs a solved gain with the gain the band gets after its fixed correction. Bands 0
    // and 1 lose 1 dB, band 4 gains 3 dB and band 5 gains 6 dB. Bands 2 and 3 give 0.5 dB for both
    // +9 and -9, so their result does not follow the input.
    struct Case { int band; float solved, expected; };
    const Case cases[] = { { 0, -17.5f, -18.5f }, { 1, 2.0f, 1.0f }, { 2, 9.0f, 0.5f }, { 3, -9.0f, 0.5f }, { 4, 1.0f, 4.0f }, { 5, 17.5f, 23.5f } };
    for (auto& c : cases)
        EXPECT_EQ (correctedMatchBandGain (c.band, c.solved), c.expected) << c.band;
}

TEST (VocalMatch, DerivedCompressorSettings)
{
    struct PreCase { float refMean, refP90, srcP90, threshold, inputGain; };
    // The source mean is always -20. Rows 3 and 4 have p90 gaps of +20 and -20 dB and expect +12
    // and -12 dB of input gain. A reference mean of -20 gives a -23 threshold, -5 gives -10 and
    // -50 gives -40.
    const PreCase pre[] = { { -20.0f, -20.0f, -20.0f, -23.0f, 0.0f }, { -5.0f, -10.0f, -10.0f, -10.0f, 0.0f },
                            { -50.0f, -10.0f, -30.0f, -40.0f, 12.0f }, { -20.0f, -40.0f, -20.0f, -23.0f, -12.0f } };
    for (auto& c : pre)
    {
        const auto s = matchPreCompressorSettings (stats (c.refMean, c.refP90), stats (-20.0f, c.srcP90));
        EXPECT_NEAR (s.thresholdDb, c.threshold, 1.0e-4f);
        EXPECT_NEAR (s.inputGainDb, c.inputGain, 1.0e-4f);
        // Ratio, attack and release stay fixed whatever the statistics.
        EXPECT_EQ (s.ratio, 3.0f);
        EXPECT_EQ (s.attackMs, 69.0f);
        EXPECT_EQ (s.releaseMs, 139.0f);
    }
    // Without valid reference statistics, the row expects a -10 dB threshold, equal to the source
    // p90 here, and no gain change.
    const auto noReference = matchPreCompressorSettings (DynamicsStats(), stats (-20.0f, -10.0f));
    EXPECT_EQ (noReference.thresholdDb, -10.0f);
    EXPECT_EQ (noReference.inputGainDb, 0.0f);

    struct CompCase { float mean, threshold; };
    // The mean maps to the threshold: -15 and -19.5 pass through unchanged, -1 gives -3 and -30
    // gives -12. Ratio, attack and input gain stay fixed.
    for (auto c : { CompCase { -1.0f, -3.0f }, CompCase { -15.0f, -15.0f }, CompCase { -19.5f, -19.5f }, CompCase { -30.0f, -12.0f } })
    {
        const auto s = matchCompressorSettings (stats (c.mean, -10.0f));
        EXPECT_EQ (s.thresholdDb, c.threshold) << c.mean;
        EXPECT_EQ (s.ratio, 2.0f);
        EXPECT_EQ (s.attackMs, 12.0f);
        EXPECT_EQ (s.inputGainDb, 3.0f);
    }
}

TEST (VocalMatch, SibilanceBandIsFoundAndBecomesTheDeEsser)
{
    // sibilance at 7050 Hz over a 1 kHz body that sets the threshold
    auto audio = makeSine (1, 44100 * 2, 44100.0, 7050.0, 0.3f);
    const auto body = makeSine (1, 44100 * 2, 44100.0, 1000.0, 0.1f);
    for (size_t i = 0; i < audio.channels[0].size(); ++i)
        audio.channels[0][i] += body.channels[0][i];

    // At 44.1 kHz the 7050 Hz tone is found exactly, in search slice 35.
    const auto result = findDeEsserBand (toBuffer (audio), 44100.0);
    ASSERT_TRUE (result.found);
    EXPECT_EQ (result.centreHz, 7050.0f);
    EXPECT_EQ (result.bestSlice, 35);

    const auto settings = matchDeEsserSettings (result);
    // The de-esser band spans 500 Hz either side of the centre: 6550 to 7550 Hz.
    EXPECT_EQ (settings.frequencyHz, 7050.0f);
    EXPECT_EQ (settings.bandLowerHz, 6550.0f);
    EXPECT_EQ (settings.bandUpperHz, 7550.0f);
    EXPECT_NEAR (settings.thresholdDb, -23.9f, 1.0e-4f);
    EXPECT_EQ (settings.attackMs, 2.0f);
    EXPECT_EQ (settings.releaseMs, 39.0f);
    EXPECT_EQ (settings.ratio, 9.0f);
    EXPECT_TRUE (settings.enabled);

    // too short to search: the default row
    const auto none = findDeEsserBand (toBuffer (makeSine (1, 4095, 44100.0, 7050.0, 0.3f)), 44100.0);
    EXPECT_FALSE (none.found);
    const auto fallback = matchDeEsserSettings (none);
    EXPECT_EQ (fallback.frequencyHz, 6000.0f);
    EXPECT_EQ (fallback.thresholdDb, -25.0f);
    EXPECT_EQ (fallback.attackMs, 0.1f);
}

TEST (VocalMatch, RenderOutcomes)
{
    // A curve that is zero except for band 0's -18 dB.
    MatchCurve curve {};
    curve[0] = -18.0f;
    const auto settings = matchPreCompressorSettings (stats (-20.0f, -10.0f), stats (-20.0f, -10.0f));

    // A missing file, a folder and a file that is not audio all end in the defaults outcome rather
    // than a result.
    EXPECT_EQ (renderMatch (juce::File ("/nonexistent/source.wav"), settings, curve, {}).kind, MatchRenderOutcome::Kind::defaults);

    const auto folder = juce::File (makeScratchFolder ("render").string());
    EXPECT_EQ (renderMatch (folder, settings, curve, {}).kind, MatchRenderOutcome::Kind::defaults);

    const auto garbage = folder.getChildFile ("garbage.wav");
    garbage.replaceWithText ("this is not audio");
    EXPECT_EQ (renderMatch (garbage, settings, curve, {}).kind, MatchRenderOutcome::Kind::defaults);

    const auto vocal = writeTestWav ("vocal.wav", makeNoise (2, 44100, 44100.0, 0.3f, 11));
    // An empty keep-going callback lets the render run through to a result.
    const auto rendered = renderMatch (vocal, settings, curve, {});
    EXPECT_EQ (rendered.kind, MatchRenderOutcome::Kind::result);
    EXPECT_TRUE (rendered.result.found);

    // an owner that went away stops the render silently, wherever it is
    for (int allowedChecks : { 0, 1, 3, 50 })
    {
        int checks = 0;
        // The callback answers true for the first allowedChecks calls, then false. Every count,
        // including 0, ends as stopped.
        const auto stopped = renderMatch (vocal, settings, curve, [&] { return checks++ < allowedChecks; });
        EXPECT_EQ (stopped.kind, MatchRenderOutcome::Kind::stopped) << allowedChecks;
    }

    const auto tiny = writeTestWav ("tiny.wav", makeNoise (1, 1000, 44100.0, 0.3f, 12));
    // 1000 samples still render, but the result has no band found.
    const auto shortRender = renderMatch (tiny, settings, curve, {});
    EXPECT_EQ (shortRender.kind, MatchRenderOutcome::Kind::result);
    EXPECT_FALSE (shortRender.result.found);
}

TEST (VocalMatch, ResetRecords)
{
    NoiseGateSettings current;
    current.referenceGainDb = -7.0f;
    // Every field is reset to fixed values except referenceGainDb, which is carried over from the
    // current settings.
    const auto gate = resetNoiseGateSettings (current);
    EXPECT_EQ (gate.thresholdDb, -39.0f);
    EXPECT_EQ (gate.rangeDb, -30.0f);
    EXPECT_EQ (gate.ratio, 10.0f);
    EXPECT_EQ (gate.holdMs, 39.0f);
    EXPECT_EQ (gate.releaseMs, 50.0f);
    EXPECT_TRUE (gate.autoThreshold);
    EXPECT_EQ (gate.referenceGainDb, -7.0f);

    EXPECT_EQ (resetPreCompressorSettings().thresholdDb, -15.0f);
    EXPECT_EQ (resetPreCompressorSettings().ratio, 3.0f);
    EXPECT_EQ (resetCompressorSettings().thresholdDb, -10.0f);
    EXPECT_EQ (resetCompressorSettings().releaseMs, 150.0f);
}
