// The arithmetic of the automatic mix, free of the processor: the weighted and smoothed
// difference curve, the fixed equaliser corrections, the de-esser band search on the rendered
// vocal, and the settings records the match and its reset install.
#pragma once

#include "BandProfile.h"
#include "DynamicsStats.h"
#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/DeEsser.h"
#include "vocal/processor/dynamics/NoiseGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

namespace melisorn
{
using MatchCurve = std::array<float, numGraphicBands>;

/** Weight of each graphic band in the difference curve. */
extern const std::array<float, numGraphicBands> matchBandWeights;

/** The smoothed, weighted difference (reference - source) scaled by `intensity`, limited to
    +-18 dB; all 0 unless both profiles are valid. Band 0 is left as computed. */
MatchCurve computeMatchDifference (const BandProfile& reference, const BandProfile& source, float intensity);

/** The curve the equaliser and the render receive: the difference with band 0 forced to -18 dB. */
MatchCurve computeMatchCurve (const BandProfile& reference, const BandProfile& source, float intensity);

/** The gain a match band gets after the fixed correction, from the gain the solve installed
    (before the equaliser's own +-18 dB clamp). */
float correctedMatchBandGain (int band, float solvedGainDb);

/** The pre-compressor of a match: from both statistics, or fixed when the reference has none. */
CompressorSettings matchPreCompressorSettings (const DynamicsStats& reference, const DynamicsStats& source);

/** The compressor after a match: from the source's mean level (-3..-20 dB); a mean at or
    below -20 dB gives -12 dB. */
CompressorSettings matchCompressorSettings (const DynamicsStats& source);

/** Where the sibilance of a rendered vocal sits. */
struct DeEsserBandResult
{
    static constexpr int numSlices = 55;
    std::array<float, numSlices> sliceLevels;
    int bestSlice = 0;
    float bestLevel = -60.0f;
    float centreHz = 4800.0f;
    float thresholdDb = -25.0f;
    float peakLevelDb = -60.0f;
    bool found = false;

    DeEsserBandResult() { sliceLevels.fill (-60.0f); }
};

/** Searches 100 Hz slices from 3500 to 9000 Hz for the one most often loudest. */
DeEsserBandResult findDeEsserBand (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Peak level in dB of the bins between two frequencies of an averaged 2049-value spectrum. */
float rangePeakLevel (const std::vector<float>& magnitudes, double sampleRate, float lowHz, float highHz);

/** The de-esser for a found band (before the match lowers its threshold by 3.9 dB). */
DeEsserSettings deriveDeEsserSettings (const DeEsserBandResult& result);

/** The de-esser the match applies: found band with threshold - 3.9 dB, else the default row. */
DeEsserSettings matchDeEsserSettings (const DeEsserBandResult& result);

/** The fixed records of the reset and the defaults. */
DeEsserSettings defaultDeEsserSettings();
NoiseGateSettings resetNoiseGateSettings (NoiseGateSettings current);
CompressorSettings resetPreCompressorSettings();
CompressorSettings resetCompressorSettings();

/** What the render job produced: nothing (its owner went away), the defaults (no usable file),
    or a found band. */
struct MatchRenderOutcome
{
    enum class Kind { stopped, defaults, result };
    Kind kind = Kind::stopped;
    DeEsserBandResult result;
};

/** Renders the vocal through the pre-compressor and the curve (blocks of 512 samples) and
    searches the sibilance band. `stillWanted` is asked between steps and blocks; when it says
    no, the render stops and reports nothing. */
MatchRenderOutcome renderMatch (const juce::File& source, const CompressorSettings& preCompressor,
                                const MatchCurve& curve, const std::function<bool()>& stillWanted);

} // namespace melisorn
