// Match equaliser: section designs, the band solver and the in-place filter chain.
#include "vocal/processor/dynamics/MatchEq.h"

#include "vocal/analysis/GraphicBands.h"
#include "vocal/processor/dynamics/DecibelStretch.h"

#include <algorithm>
#include <cmath>

using dynamicsdsp::clampFinite;

namespace
{
    constexpr float twoPi = 6.2831855f;

    // The index is clamped, so an out-of-range index gets the nearest end band. Every default band
    // starts flat: gain 0, q 1, enabled.
    MatchEqBand defaultBand (int index) noexcept
    {
        static constexpr int types[] = { MatchEqBand::lowShelf, MatchEqBand::peaking, MatchEqBand::peaking,
                                         MatchEqBand::peaking, MatchEqBand::peaking, MatchEqBand::highShelf };
        static constexpr float frequencies[] = { 80.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };

        MatchEqBand band;
        const auto i = static_cast<size_t> (std::clamp (index, 0, MatchEq::numBands - 1));
        band.type = types[i];
        band.frequency = frequencies[i];
        band.gain = 0.0f;
        band.q = 1.0f;
        band.enabled = true;
        return band;
    }

    // A section designed from single-precision sine and cosine of w, as the cookbook gives it.
    struct Trig
    {
        float s, c;
    };

    Trig trigFor (float hz, double sampleRate) noexcept
    {
        // The frequency is first limited to 1 Hz .. 0.475 · sampleRate. At 22050 Hz, a 12000 Hz
        // band is designed at 10473.75 Hz, since the limit is 10473.75.
        const float w = twoPi * dynamicsdsp::designFrequency (hz, sampleRate) / static_cast<float> (sampleRate);
        return { std::sin (w), std::cos (w) };
    }

    // A is the square root of the linear gain (10^(dB/40)). The coefficients are divided by a0,
    // and run() subtracts a1 and a2. At A = 1 the numerator terms equal the denominator terms, so
    // a 0 dB shelf passes the signal unchanged.
    MatchEq::Coefficients highShelf (float A, Trig t, float alpha) noexcept
    {
        const float k = 2.0f * std::sqrt (A) * alpha;
        const float a0 = (A + 1.0f) - (A - 1.0f) * t.c + k;

        MatchEq::Coefficients r;
        r.b0 = A * ((A + 1.0f) + (A - 1.0f) * t.c + k) / a0;
        r.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * t.c) / a0;
        r.b2 = A * ((A + 1.0f) + (A - 1.0f) * t.c - k) / a0;
        r.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * t.c) / a0;
        r.a2 = ((A + 1.0f) - (A - 1.0f) * t.c - k) / a0;
        return r;
    }

    // This mirrors highShelf with the signs of the cosine terms swapped, so the gain applies below
    // the corner instead of above it.
    MatchEq::Coefficients lowShelf (float A, Trig t, float alpha) noexcept
    {
        const float k = 2.0f * std::sqrt (A) * alpha;
        const float a0 = (A + 1.0f) + (A - 1.0f) * t.c + k;

        MatchEq::Coefficients r;
        r.b0 = A * ((A + 1.0f) - (A - 1.0f) * t.c + k) / a0;
        r.b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * t.c) / a0;
        r.b2 = A * ((A + 1.0f) - (A - 1.0f) * t.c - k) / a0;
        r.a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * t.c) / a0;
        r.a2 = ((A + 1.0f) + (A - 1.0f) * t.c - k) / a0;
        return r;
    }

    MatchEq::Coefficients peaking (float A, Trig t, float alpha) noexcept
    {
        // a1 shares b1, and at A = 1 both b0 and a2 equal 1 - alpha over a0 pairs, so a 0 dB peak
        // is unity. At the centre frequency the response is A², the band's gain in dB.
        const float a0 = 1.0f + alpha / A;

        MatchEq::Coefficients r;
        r.b0 = (1.0f + alpha * A) / a0;
        r.b1 = -2.0f * t.c / a0;
        r.b2 = (1.0f - alpha * A) / a0;
        r.a1 = r.b1;
        r.a2 = (1.0f - alpha / A) / a0;
        return r;
    }
}

const std::array<float, matchCurvePoints>& matchCurveCentres() noexcept
{
    // This ties the curve length to the graphic analyser's band count, so curve point p and
    // centres[p] always describe the same band.
    static_assert (matchCurvePoints == melisorn::numGraphicBands);
    return melisorn::graphicBandCentres;
}

const std::array<MatchBandLayout, 6>& matchBandLayouts() noexcept
{
    // Each entry gives the curve points a band solves from (0..5, 6..9 and so on, covering 0..28
    // without gaps), its start frequency, its type, and the frequency window the solver clamps to.
    // The windows overlap even though the point ranges do not.
    static const std::array<MatchBandLayout, 6> layouts {
        MatchBandLayout { 0, 5, 80.0f, MatchEqBand::lowShelf, 20.0f, 200.0f },
        MatchBandLayout { 6, 9, 200.0f, MatchEqBand::peaking, 80.0f, 800.0f },
        MatchBandLayout { 10, 14, 630.0f, MatchEqBand::peaking, 200.0f, 2000.0f },
        MatchBandLayout { 15, 19, 2000.0f, MatchEqBand::peaking, 800.0f, 6000.0f },
        MatchBandLayout { 20, 24, 5000.0f, MatchEqBand::peaking, 2000.0f, 12000.0f },
        MatchBandLayout { 25, 28, 12500.0f, MatchEqBand::highShelf, 6000.0f, 20000.0f }
    };
    return layouts;
}

MatchEqBand solveMatchBand (const MatchCurve& curve, const MatchBandLayout& layout, int bandIndex)
{
    const auto& centres = matchCurveCentres();
    // The frequency window comes from this table by bandIndex, clamped to 0..5. Type and points
    // come from the layout argument, so the two agree only when the caller passes matching ones.
    const auto& limits = matchBandLayouts()[static_cast<size_t> (std::clamp (bandIndex, 0, 5))];
    const bool isShelf = layout.type == MatchEqBand::lowShelf || layout.type == MatchEqBand::highShelf;

    const int first = std::clamp (layout.firstPoint, 0, matchCurvePoints - 1);
    // The range is capped at ten points so it fits values. For example, layout 0..5 gives m = 6.
    const int last = std::min ({ layout.lastPoint, first + 9, matchCurvePoints - 1 });

    MatchEqBand band;
    band.type = layout.type;
    band.enabled = true;
    band.frequency = layout.startFrequency;
    band.gain = 0.0f;
    band.q = isShelf ? 0.5f : 0.7f;

    // An empty point range yields a flat band at the start frequency: q 0.5 for a shelf, 0.7 for a
    // peak.
    if (last < first)
        return band;

    const int m = last - first + 1;
    std::array<float, 10> values {};
    float sum = 0.0f, largest = -100.0f, smallest = 100.0f, weightSum = 0.0f, weightedFrequency = 0.0f;
    float largestFrequency = layout.startFrequency, smallestFrequency = layout.startFrequency;

    for (int p = first; p <= last; ++p)
    {
        // A curve value from a damaged state stream counts as flat.
        const float v = dynamicsdsp::finiteOr (curve[static_cast<size_t> (p)], 0.0f);
        const float f = centres[static_cast<size_t> (p)];
        values[static_cast<size_t> (p - first)] = v;
        sum += v;

        if (v > largest)
        {
            largest = v;
            largestFrequency = f;
        }

        if (v < smallest)
        {
            smallest = v;
            smallestFrequency = f;
        }

        // The 0.1 dB added to each weight keeps weightSum positive on a flat curve, and it pulls
        // the centroid toward points that deviate most. For points at 0 and 2 dB at 100 and 200
        // Hz, the weights 0.1 and 2.1 give (10 + 420) / 2.2 ≈ 195.5 Hz.
        const float weight = std::abs (v) + 0.1f;
        weightSum += weight;
        weightedFrequency += weight * f;
    }

    const float mean = sum / static_cast<float> (m);
    float frequency = weightedFrequency / weightSum;
    float gain = mean;

    // A clear overall boost or cut centres the band on its most extreme point and leans the gain
    // toward it. For values 1, 2 and 3 dB, the mean is 2, and the gain is 0.7·2 + 0.3·3 = 2.3 dB
    // at the 3 dB point's frequency.
    if (mean > 0.5f)
    {
        frequency = largestFrequency;
        gain = 0.7f * mean + 0.3f * largest;
    }
    else if (mean < -0.5f)
    {
        frequency = smallestFrequency;
        gain = 0.7f * mean + 0.3f * smallest;
    }

    band.frequency = clampFinite (frequency, limits.minFrequency, limits.maxFrequency, layout.startFrequency);
    band.gain = clampFinite (gain, -18.0f, 18.0f, 0.0f);

    float squares = 0.0f;

    for (int i = 0; i < m; ++i)
        squares += (values[static_cast<size_t> (i)] - mean) * (values[static_cast<size_t> (i)] - mean);

    // Sigma is the population spread of the band's points. A ragged region gets a narrower band:
    // sigma 3 gives q 1.5, or 1.05 for a shelf. At sigma 6 and above, q is 4, and a shelf clamps
    // it from 2.8 to 2.
    const float sigma = std::sqrt (squares / static_cast<float> (m));
    float q = 4.0f;

    if (sigma < 1.0f)       q = 0.7f;
    else if (sigma < 2.0f)  q = 1.0f;
    else if (sigma < 4.0f)  q = 1.5f;
    else if (sigma < 6.0f)  q = 2.5f;

    band.q = isShelf ? std::clamp (0.7f * q, 0.5f, 2.0f) : q;
    return band;
}

//==============================================================================
MatchEq::Settings MatchEq::defaultSettings() noexcept
{
    Settings s;

    for (int i = 0; i < numBands; ++i)
        s.bands[static_cast<size_t> (i)] = defaultBand (i);

    return s;
}

MatchEq::Coefficients MatchEq::designBand (const MatchEqBand& band, double sampleRate) noexcept
{
    // A zero, negative or NaN rate returns a default-constructed Coefficients rather than dividing
    // by it.
    if (! (sampleRate > 0.0))
        return {};

    const auto t = trigFor (band.frequency, sampleRate);
    // The floor of 0.05 also catches zero, negative and NaN q, which keeps alpha finite.
    const float q = std::isfinite (band.q) && band.q > 0.05f ? band.q : 0.05f;
    const float A = std::pow (10.0f, band.gain / 40.0f);
    const float alpha = t.s / (2.0f * q);

    if (band.type == MatchEqBand::lowShelf)
        return lowShelf (A, t, alpha);

    if (band.type == MatchEqBand::highShelf)
        return highShelf (A, t, alpha);

    // Any type other than the two shelves is designed as a peaking section.
    return peaking (A, t, alpha);
}

MatchEq::Coefficients MatchEq::designLowCutSection (float hz, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return {};

    const auto t = trigFor (hz, sampleRate);
    // Dividing by 1.414 is sin w over 2·0.707, a Butterworth-like Q. Because b0 + b1 + b2 = 0, the
    // high-pass has zero gain at DC.
    const float alpha = t.s / 1.414f;
    const float a0 = 1.0f + alpha;

    Coefficients r;
    r.b0 = (1.0f + t.c) / 2.0f / a0;
    r.b1 = -(1.0f + t.c) / a0;
    r.b2 = r.b0;
    r.a1 = -2.0f * t.c / a0;
    r.a2 = (1.0f - alpha) / a0;
    return r;
}

MatchEq::Coefficients MatchEq::designBrightnessSection (float gainDb, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return {};

    const auto t = trigFor (brightnessFrequency, sampleRate);
    // This is a high shelf at brightnessFrequency with the same Q of about 0.707 as the low cut.
    return highShelf (std::pow (10.0f, gainDb / 40.0f), t, t.s / 1.414f);
}

//==============================================================================
void MatchEq::Section::run (float* samples, int numSamples, int stateIndex) noexcept
{
    // Each section keeps separate history per state slot, ordered x1, x2, y1, y2; the slot is
    // written back once after the loop.
    auto& st = state[static_cast<size_t> (stateIndex)];
    float x1 = st[0], x2 = st[1], y1 = st[2], y2 = st[3];

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

        if (std::isfinite (y))
        {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        else
        {
            // A section that blows up passes its input and restarts from it.
            y = x;
            x2 = 0.0f;
            x1 = x;
            y2 = 0.0f;
            y1 = x;
        }

        samples[i] = y;
    }

    st = { x1, x2, y1, y2 };
}

void MatchEq::prepare (double newSampleRate)
{
    if (! dynamicsdsp::isUsableSampleRate (newSampleRate))
    {
        // Left unprepared, process returns at once and the audio passes unchanged.
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    // Settings are adopted and designed at the new rate before the state is cleared. Any reset
    // request still pending is dropped, because clearAll has just done it. preparedSampleRate lets
    // other threads design curves at the same rate.
    settings.adoptNow (active, seenVersion);
    designAll();
    clearAll();
    resetPending.store (false);
    preparedSampleRate.store (newSampleRate);
    prepared = true;
}

void MatchEq::reset() noexcept
{
    // Only a flag is set here; the audio thread clears the state at the start of its next block,
    // so filter state is written from one thread.
    resetPending.store (true);
}

void MatchEq::clearAll() noexcept
{
    for (auto& section : bandSections)
        section.clear();

    lowCut.clear();
    brightness.clear();
}

void MatchEq::designAll() noexcept
{
    for (int i = 0; i < numBands; ++i)
        bandSections[static_cast<size_t> (i)].c = designBand (active.bands[static_cast<size_t> (i)], sampleRate);

    lowCut.c = designLowCutSection (active.lowCutHz, sampleRate);
    brightness.c = designBrightnessSection (active.brightnessDb, sampleRate);
}

void MatchEq::adoptSettings() noexcept
{
    // Sections are redesigned only when a new settings version is seen, not on every block.
    if (settings.adoptInto (active, seenVersion))
        designAll();
}

void MatchEq::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // New settings are adopted before a pending reset is taken, so a reset requested together with
    // new bands clears the sections that already carry the new designs.
    adoptSettings();

    if (dynamicsdsp::takeRequest (resetPending))
        clearAll();

    // Gains within ±0.01 dB are skipped, which saves a multiply pass over each channel.
    const bool applyInputGain = std::abs (active.inputGainDb) > 0.01f;
    const float inputGain = applyInputGain ? dynamicsdsp::gainFromDb (active.inputGainDb) : 1.0f;

    // The running order is low cut, then each enabled band with at least 0.1 dB gain, then
    // brightness. A skipped section's state is left untouched and resumes from it when the section
    // is used again.
    std::array<Section*, numBands + 2> running {};
    int numRunning = 0;

    if (active.lowCutEnabled)
        running[static_cast<size_t> (numRunning++)] = &lowCut;

    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = active.bands[static_cast<size_t> (i)];

        if (band.enabled && std::abs (band.gain) >= 0.1f)
            running[static_cast<size_t> (numRunning++)] = &bandSections[static_cast<size_t> (i)];
    }

    if (std::abs (active.brightnessDb) > 0.1f)
        running[static_cast<size_t> (numRunning++)] = &brightness;

   #if VELTRANE_DYNAMICS_SSE2
    // The first one or two channels run together in SSE lanes, so only channels from the third on
    // take the loop below.
    runPair (channels, std::min (numChannels, 2), numSamples, running.data(), numRunning, inputGain);
    const int firstAlone = 2;
   #else
    const int firstAlone = 0;
   #endif

    // Channel 0 keeps its own state; every further channel runs on the second one, after the
    // channel before it has been through the section.
    for (int ch = firstAlone; ch < numChannels; ++ch)
    {
        float* samples = channels[ch];

        if (applyInputGain)
            juce::FloatVectorOperations::multiply (samples, inputGain, numSamples);

        for (int k = 0; k < numRunning; ++k)
            running[static_cast<size_t> (k)]->run (samples, numSamples, ch == 0 ? 0 : 1);

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            // Non-finite samples become silence, and the rest is clipped to ±2.
            samples[i] = std::isfinite (x) ? std::clamp (x, -2.0f, 2.0f) : 0.0f;
        }
    }
}

#if VELTRANE_DYNAMICS_SSE2
void MatchEq::runPair (float* const* channels, int numPaired, int numSamples, Section* const* running, int numRunning,
                       float inputGain) noexcept
{
    using namespace dynamicsdsp::sse;

    // One SSE register per state variable holds channel 0 in lane 0 and channel 1 in lane 1,
    // and every section runs on each sample in turn, so that the sections' recursions overlap.
    struct Lanes
    {
        __m128 b0, b1, b2, a1, a2;
        __m128 x1, x2, y1, y2;
    };

    // Lanes 2 and 3 are zero-filled and never read back.
    std::array<Lanes, numBands + 2> lanes;

    for (int k = 0; k < numRunning; ++k)
    {
        const auto& section = *running[k];
        const auto& c = section.c;
        const auto& s0 = section.state[0];
        const auto& s1 = section.state[1];
        auto& l = lanes[static_cast<size_t> (k)];
        l = { _mm_set1_ps (c.b0), _mm_set1_ps (c.b1), _mm_set1_ps (c.b2), _mm_set1_ps (c.a1), _mm_set1_ps (c.a2),
              _mm_setr_ps (s0[0], s1[0], 0.0f, 0.0f), _mm_setr_ps (s0[1], s1[1], 0.0f, 0.0f),
              _mm_setr_ps (s0[2], s1[2], 0.0f, 0.0f), _mm_setr_ps (s0[3], s1[3], 0.0f, 0.0f) };
    }

    float* left = channels[0];
    float* right = numPaired > 1 ? channels[1] : nullptr;
    const auto gain = _mm_set1_ps (inputGain);
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());

    for (int i = 0; i < numSamples; ++i)
    {
        // Times one without an input gain: the same value.
        auto x = _mm_mul_ps (_mm_setr_ps (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f), gain);

        for (int k = 0; k < numRunning; ++k)
        {
            auto& l = lanes[static_cast<size_t> (k)];
            auto y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (l.b0, x), _mm_mul_ps (l.b1, l.x1)), _mm_mul_ps (l.b2, l.x2));
            y = _mm_sub_ps (_mm_sub_ps (y, _mm_mul_ps (l.a1, l.y1)), _mm_mul_ps (l.a2, l.y2));

            // A section that blows up passes its input and restarts from it. That is rare, so it
            // is a branch, which keeps the test off the recursion's path.
            const auto finite = _mm_cmple_ps (_mm_and_ps (y, absMask), largest);

            if (_mm_movemask_ps (finite) != 0xf)
            {
                // This matches Section::run per lane. A failed lane outputs its input, its x1 and
                // y1 become that input, and its x2 and y2 are zeroed.
                y = select (finite, y, x);
                l.x2 = _mm_and_ps (finite, l.x1);
                l.y2 = _mm_and_ps (finite, l.y1);
            }
            else
            {
                l.x2 = l.x1;
                l.y2 = l.y1;
            }

            l.x1 = x;
            l.y1 = y;
            // Each section's output becomes the next section's input within the same sample.
            x = y;
        }

        // Non-finite samples become silence, the rest is clipped to +-2.
        const auto finite = _mm_cmple_ps (_mm_and_ps (x, absMask), largest);
        const auto out = _mm_and_ps (finite, clamp (x, _mm_set1_ps (-2.0f), _mm_set1_ps (2.0f)));

        left[i] = _mm_cvtss_f32 (out);

        if (right != nullptr)
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (int k = 0; k < numRunning; ++k)
    {
        const auto& l = lanes[static_cast<size_t> (k)];
        alignas (16) float v[4][4];
        _mm_store_ps (v[0], l.x1);
        _mm_store_ps (v[1], l.x2);
        _mm_store_ps (v[2], l.y1);
        _mm_store_ps (v[3], l.y2);

        auto& state = running[k]->state;

        // With only one channel, slot 1 of every section is left as it was.
        for (int s = 0; s < numPaired; ++s)
            state[static_cast<size_t> (s)] = { v[0][s], v[1][s], v[2][s], v[3][s] };
    }
}
#endif

//==============================================================================
void MatchEq::setBand (int index, const MatchEqBand& band)
{
    if (index < 0 || index >= numBands)
        return;

    // Copied as given, but a non-finite field (a damaged state) takes the band's default.
    const auto fallback = defaultBand (index);
    // Finite values are stored without clamping, unlike the single-field setters. Only non-finite
    // fields take the default band's values.
    MatchEqBand checked = band;
    checked.frequency = dynamicsdsp::finiteOr (band.frequency, fallback.frequency);
    checked.gain = dynamicsdsp::finiteOr (band.gain, fallback.gain);
    checked.q = dynamicsdsp::finiteOr (band.q, fallback.q);

    settings.modify ([&] (Settings& s) { s.bands[static_cast<size_t> (index)] = checked; });
}

void MatchEq::setBandGain (int index, float gainDb)
{
    if (index < 0 || index >= numBands)
        return;

    settings.modify ([=] (Settings& s)
                     {
                         auto& band = s.bands[static_cast<size_t> (index)];
                         // A non-finite gain keeps the band's current gain. The same rule holds
                         // for the frequency, input gain, low-cut and brightness setters below.
                         band.gain = clampFinite (gainDb, minGainDb, maxGainDb, band.gain);
                     });
}

void MatchEq::setBandFrequency (int index, float hz)
{
    if (index < 0 || index >= numBands)
        return;

    settings.modify ([=] (Settings& s)
                     {
                         auto& band = s.bands[static_cast<size_t> (index)];
                         band.frequency = clampFinite (hz, minBandFrequency, maxBandFrequency, band.frequency);
                     });
}

void MatchEq::setInputGain (float gainDb)
{
    settings.modify ([=] (Settings& s) { s.inputGainDb = clampFinite (gainDb, minGainDb, maxGainDb, s.inputGainDb); });
}

void MatchEq::setLowCutEnabled (bool shouldCut)
{
    settings.modify ([=] (Settings& s) { s.lowCutEnabled = shouldCut; });
}

void MatchEq::setLowCutFrequency (float hz)
{
    settings.modify ([=] (Settings& s) { s.lowCutHz = clampFinite (hz, minLowCutHz, maxLowCutHz, s.lowCutHz); });
}

void MatchEq::setBrightness (float gainDb)
{
    settings.modify ([=] (Settings& s) { s.brightnessDb = clampFinite (gainDb, minGainDb, maxGainDb, s.brightnessDb); });
}

void MatchEq::applyMatchedBands (const MatchCurve& curve)
{
    std::array<MatchEqBand, numBands> solved;
    const auto& layouts = matchBandLayouts();

    // All six bands are solved before the settings are locked. The new bands and a state reset are
    // requested together, so the old filter history does not ring through the new designs.
    for (int k = 0; k < numBands; ++k)
        solved[static_cast<size_t> (k)] = solveMatchBand (curve, layouts[static_cast<size_t> (k)], k);

    settings.modify ([&] (Settings& s)
                     {
                         s.bands = solved;
                         resetPending.store (true);
                     });
}

void MatchEq::updateBandCoefficients (int index)
{
    // designAll redesigns every section at once, so the index is only range-checked here.
    if (index >= 0 && index < numBands)
        settings.touch();
}

void MatchEq::recalculate()
{
    // An empty change still passes through modify, so the reset is requested alongside a settings
    // update.
    settings.modify ([this] (Settings&) { resetPending.store (true); });
}

void MatchEq::designLowCut()
{
    settings.touch();
}

void MatchEq::designBrightness()
{
    settings.touch();
}

MatchEqBand MatchEq::getBand (int index) const
{
    if (index < 0 || index >= numBands)
        return {};

    return settings.read().bands[static_cast<size_t> (index)];
}

std::array<MatchEqBand, MatchEq::numBands> MatchEq::getBands() const
{
    return settings.read().bands;
}

float MatchEq::getInputGain() const       { return settings.read().inputGainDb; }
float MatchEq::getBrightness() const      { return settings.read().brightnessDb; }
bool MatchEq::isLowCutEnabled() const     { return settings.read().lowCutEnabled; }
float MatchEq::getLowCutFrequency() const { return settings.read().lowCutHz; }

void MatchEq::getMagnitudeResponse (const std::vector<float>& frequencies, std::vector<float>& outDb) const
{
    const auto bands = getBands();
    const double rate = preparedSampleRate.load();
    // If the processor was never prepared, the curve is designed at 44.1 kHz. Only the bands that
    // process would run are summed; the low cut and brightness are left out.
    const double fs = rate > 0.0 ? rate : 44100.0;

    std::array<Coefficients, numBands> designs;
    std::array<bool, numBands> used {};

    for (size_t k = 0; k < bands.size(); ++k)
    {
        used[k] = bands[k].enabled && std::abs (bands[k].gain) >= 0.1f;
        designs[k] = designBand (bands[k], fs);
    }

    outDb.resize (frequencies.size());

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        const double w = static_cast<double> (frequencies[i]) * juce::MathConstants<double>::twoPi / fs;
        const double c1 = std::cos (w), c2 = std::cos (2.0 * w), s1 = std::sin (w), s2 = std::sin (2.0 * w);
        float sum = 0.0f;

        for (size_t k = 0; k < designs.size(); ++k)
        {
            if (! used[k])
                continue;

            const auto& c = designs[k];
            // This evaluates |H(e^jw)|² = |b0 + b1e^-jw + b2e^-2jw|² / |1 + a1e^-jw + a2e^-2jw|²
            // and adds it as 10·log10. A near-zero denominator or a zero numerator is skipped
            // instead of giving an infinity.
            const double dr = 1.0 + c.a1 * c1 + c.a2 * c2;
            const double di = -c.a1 * s1 - c.a2 * s2;
            const double d = dr * dr + di * di;

            if (d < 1.0e-20)
                continue;

            const double nr = c.b0 + c.b1 * c1 + c.b2 * c2;
            const double ni = -c.b1 * s1 - c.b2 * s2;
            const double ratio = (nr * nr + ni * ni) / d;

            if (ratio > 0.0)
                sum += static_cast<float> (10.0 * std::log10 (ratio));
        }

        outDb[i] = sum;
    }
}
