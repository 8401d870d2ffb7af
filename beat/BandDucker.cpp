// Five-band ducker of the beat plug-in (see BandDucker.h).
#include "beat/BandDucker.h"

#include "beat/ExpInPlace.h"
#include "beat/FourLanes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float fastTimeSeconds = 0.003f;
constexpr float fastTargetBelowDb = 0.1f;
constexpr float maxReductionLimitDb = 18.0f;

float smoothingCoef (float timeMs, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! (timeMs > 0.0f))
        return 0.0f;
    return std::exp (-1.0f / (timeMs / 1000.0f * (float) sampleRate));
}
} // namespace

void CrossoverFilter::setLowPass (double cornerHz, double sampleRate)
{
    // A corner at or above Nyquist would make the biquad unstable; very low sample rates move
    // the upper corners just below it instead.
    const auto corner = (float) std::min (cornerHz, 0.45 * sampleRate);
    const float w0 = 2.0f * 3.14159265358979f * corner / (float) sampleRate;
    const float cs = std::cos (w0);
    const float alpha = std::sin (w0) / 1.4142f;
    const float a0 = 1.0f + alpha;
    b0 = (1.0f - cs) / 2.0f / a0;
    b1 = (1.0f - cs) / a0;
    b2 = b0;
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
    reset();
}

void CrossoverFilter::reset()
{
    section1.fill (0.0f);
    section2.fill (0.0f);
}

bool CrossoverFilter::hasFiniteState() const
{
    for (auto v : section1)
        if (! std::isfinite (v))
            return false;
    for (auto v : section2)
        if (! std::isfinite (v))
            return false;
    return true;
}

BandDucker::BandDucker()
{
    for (auto& reduction : bandReductionDb)
        reduction.store (0.0f);
}

void BandDucker::prepare (double newSampleRate, int newBlockSize)
{
    prepared = false;
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    for (auto& channel : crossovers)
        for (size_t k = 0; k < channel.size(); ++k)
            channel[k].setLowPass (crossoverHz[k], sampleRate);

    for (auto& channel : envelopes)
        channel.fill (BandEnvelope {});
    setEnvelopeTimes();
    prepared = true;
}

void BandDucker::releaseBuffers()
{
    prepared = false;
}

void BandDucker::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    setEnvelopeTimes();
}

void BandDucker::setEnvelopeTimes()
{
    attackCoef = smoothingCoef (settings.attackMs, sampleRate);
    releaseCoef = smoothingCoef (settings.releaseMs, sampleRate);
    fastCoef = smoothingCoef (fastTimeSeconds * 1000.0f, sampleRate);
}

float BandDucker::targetReduction (float key, float threshold, float ratio, float maxReduction)
{
    if (! std::isfinite (key) || key <= threshold)
        return 0.0f;

    float target = 0.0f;
    const float over = key - threshold;
    if (over <= 3.0f)
    {
        // The upper half of a 6 dB soft knee centred on the threshold.
        const float u = (over + 3.0f) / 6.0f;
        target = (1.0f - 1.0f / ((ratio - 1.0f) * u * u + 1.0f)) * over;
    }
    else
    {
        target = (1.0f - 1.0f / ratio) * over;
    }

    if (! std::isfinite (target))
        return 0.0f;
    return std::clamp (target, 0.0f, std::max (0.0f, maxReduction));
}

void BandDucker::process (float* const* channels, int numChannelsIn, int numSamples, const float* keys)
{
    if (! prepared || ! settings.enabled || numSamples <= 0 || numChannelsIn <= 0
        || channels == nullptr || keys == nullptr)
        return;

    const int used = std::min (numChannelsIn, (int) numChannels);
    const float scale = settings.amount / 7.0f;

    std::array<float, numBands> targets {};
    for (int b = 0; b < numBands; ++b)
    {
        const float maxReduction = std::clamp (scale * settings.bandDepth[(size_t) b], 0.0f, maxReductionLimitDb);
        targets[(size_t) b] = targetReduction (keys[b], settings.threshold, settings.ratio, maxReduction);
    }

    alignas (16) StretchGains gains;
    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        computeGains (used, length, targets, gains);
        splitDuckAndSum (channels[0] + start, used == 2 ? channels[1] + start : nullptr, length, gains);
    }

    publishReductions();

    // Only an input near the float limit can overflow the filters; start them afresh then
    // instead of feeding infinities forever.
    for (int c = 0; c < used; ++c)
        for (auto& stage : crossovers[(size_t) c])
            if (! stage.hasFiniteState())
                stage.reset();
}

void BandDucker::release (int numSamples)
{
    if (! prepared || numSamples <= 0)
        return;

    // The envelope's step towards a target of 0 (the fast release), numSamples times over; what
    // is left below a millionth of a decibel is rest.
    const float factor = std::pow (fastCoef, (float) numSamples);
    for (auto& channel : envelopes)
        for (auto& band : channel)
        {
            band.envelope *= factor;
            if (! (band.envelope >= 1.0e-6f))
                band.envelope = 0.0f;
            band.gain = std::exp (-band.envelope * 0.11512925465f);   // ln (10) / 20
        }

    publishReductions();
}

void BandDucker::publishReductions()
{
    for (int b = 0; b < numBands; ++b)
        bandReductionDb[(size_t) b].store (settings.bandEnabled[(size_t) b] ? envelopes[0][(size_t) b].envelope : 0.0f,
                                           std::memory_order_relaxed);
}

void BandDucker::computeGains (int used, int numSamples, const std::array<float, numBands>& targets, StretchGains& gains)
{
    // Both channels' envelopes see the same target and coefficients, so they stay equal unless a
    // mono block moved channel 0 alone. While they are equal one run serves both, and the five
    // bands run side by side.
    bool shared = true;
    if (used == 2)
        for (size_t b = 0; b < (size_t) numBands; ++b)
            shared = shared && (! settings.bandEnabled[b] || envelopes[0][b].envelope == envelopes[1][b].envelope);
    if (shared)
    {
        runEnvelopesTogether (used, numSamples, targets, gains);
        return;
    }

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        float* out = gains[b].data();
        if (! settings.bandEnabled[b])
        {
            std::fill (out, out + 2 * numSamples, 1.0f);
            continue;
        }

        // Channels apart: each runs its own where they differ.
        auto& left = envelopes[0][b];
        auto& right = envelopes[1][b];
        if (used == 2 && left.envelope == right.envelope)
        {
            runEnvelope (left, targets[b], numSamples, out, true);
            right = left;
        }
        else
        {
            runEnvelope (left, targets[b], numSamples, out, false);
            if (used == 2)
                runEnvelope (right, targets[b], numSamples, out + 1, false);
        }
    }
}

void BandDucker::runEnvelopesTogether (int used, int numSamples, const std::array<float, numBands>& targets,
                                       StretchGains& gains)
{
    constexpr float dbToNeper = 0.11512925465f; // ln (10) / 20

    // Bands 0 to 3 in the lanes of `low`, band 4 in lane 0 of `high`. The five recursions are
    // independent, so stepping them together overlaps their dependency chains. A lane without
    // an enabled band gets the coefficients 1 and the offsets 0: its next value is its current
    // one, it never moves and its state is left alone.
    alignas (16) std::array<float, 8> target {}, attackOffset {}, attack {}, releaseOffset {}, release {}, start {};
    attack.fill (1.0f);
    release.fill (1.0f);
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        if (! settings.bandEnabled[b])
            continue;
        const float rel = targets[b] < fastTargetBelowDb ? fastCoef : releaseCoef;
        target[b] = targets[b];
        attackOffset[b] = (1.0f - attackCoef) * targets[b];
        attack[b] = attackCoef;
        releaseOffset[b] = (1.0f - rel) * targets[b];
        release[b] = rel;
        start[b] = envelopes[0][b].envelope;
    }

    struct Lanes
    {
        FourLanes target, attackOffset, attack, releaseOffset, release;
    };
    auto lanesFrom = [&] (size_t first)
    {
        return Lanes { FourLanes::load (target.data() + first), FourLanes::load (attackOffset.data() + first),
                       FourLanes::load (attack.data() + first), FourLanes::load (releaseOffset.data() + first),
                       FourLanes::load (release.data() + first) };
    };
    // The same arithmetic, per lane, as one band's one-sample step.
    auto step = [] (const Lanes& c, FourLanes env)
    {
        return FourLanes::select (FourLanes::less (env, c.target), c.attackOffset + c.attack * env,
                                  c.releaseOffset + c.release * env);
    };

    const Lanes low = lanesFrom (0), high = lanesFrom (4);
    auto envLow = FourLanes::load (start.data()), envHigh = FourLanes::load (start.data() + 4);
    const auto one = FourLanes::both (1.0f), negDbToNeper = FourLanes::both (-dbToNeper);
    auto movedLow = FourLanes::zero(), movedHigh = FourLanes::zero();

    // The serial recursions, and the gains of bands 0 to 3 from each frame's envelopes: e^x has
    // no dependency on the next step, so the processor works on it while the recursion's chain
    // waits. Band 4's gains follow over the frames where it moved.
    alignas (16) std::array<float, 4 * stretchLength> lowBandGains;
    alignas (16) std::array<float, stretchLength> topBandGains;
    int steps = 0;
    for (; steps < numSamples; ++steps)
    {
        const auto nextLow = step (low, envLow), nextHigh = step (high, envHigh);
        // A step that leaves an envelope where it was repeats forever: that band has settled,
        // and the gain of the rest of its stretch is the current one. Counting the steps that
        // moved each lane gives where each settled.
        const auto movingLow = FourLanes::notEqual (nextLow, envLow), movingHigh = FourLanes::notEqual (nextHigh, envHigh);
        if (FourLanes::none (movingLow) && FourLanes::none (movingHigh))
            break;
        movedLow = movedLow + FourLanes::select (movingLow, one, FourLanes::zero());
        movedHigh = movedHigh + FourLanes::select (movingHigh, one, FourLanes::zero());
        envLow = nextLow;
        envHigh = nextHigh;
        float* frame = lowBandGains.data() + 4 * steps;
        (envLow * negDbToNeper).store (frame);
        expOfFour (frame);
        topBandGains[(size_t) steps] = (envHigh * negDbToNeper).lane (0);
    }

    alignas (16) std::array<float, 8> moved {}, end {};
    movedLow.store (moved.data());
    movedHigh.store (moved.data() + 4);
    envLow.store (end.data());
    envHigh.store (end.data() + 4);
    expInPlace (topBandGains.data(), (int) moved[4]);

    // Bands 0 to 3's gains of the stepped frames, four frames at a time, turned from
    // frame-by-frame into band-by-band order. Where a band had settled, or is disabled, they
    // are overwritten below.
    const int copied = steps / 4 * 4;
    for (int i = 0; i < copied; i += 4)
    {
        const float* frames = lowBandGains.data() + 4 * i;
        std::array<FourLanes, 4> bands { FourLanes::load (frames), FourLanes::load (frames + 4),
                                         FourLanes::load (frames + 8), FourLanes::load (frames + 12) };
        FourLanes::transpose (bands[0], bands[1], bands[2], bands[3]);
        for (size_t b = 0; b < 4; ++b)
        {
            FourLanes::interleaveLow (bands[b], bands[b]).store (gains[b].data() + 2 * i);
            FourLanes::interleaveHigh (bands[b], bands[b]).store (gains[b].data() + 2 * i + 4);
        }
    }

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        float* out = gains[b].data();
        if (! settings.bandEnabled[b])
        {
            std::fill (out, out + 2 * numSamples, 1.0f);
            continue;
        }

        auto& state = envelopes[0][b];
        const int movedFrames = (int) moved[b];
        // The gain held once settled (and from one stretch to the next) is the maths library's
        // own, so a settled ducker gives exactly what the one-sample-at-a-time form gave.
        const float gain = movedFrames > 0 ? std::exp (-end[b] * dbToNeper) : state.gain;
        const float* moving = b < 4 ? lowBandGains.data() + b : topBandGains.data();
        const size_t stride = b < 4 ? 4 : 1;
        for (int i = b < 4 ? copied : 0; i < movedFrames; ++i)
            out[2 * i] = out[2 * i + 1] = moving[(size_t) i * stride];
        std::fill (out + 2 * movedFrames, out + 2 * numSamples, gain);

        state.envelope = end[b];
        state.gain = gain;
        if (used == 2)
            envelopes[1][b] = state;
    }
}

void BandDucker::runEnvelope (BandEnvelope& state, float target, int numSamples, float* out, bool bothChannels)
{
    constexpr float dbToNeper = 0.11512925465f; // ln (10) / 20

    const float att = attackCoef;
    const float rel = target < fastTargetBelowDb ? fastCoef : releaseCoef;
    float env = state.envelope;

    // The envelope's serial recursion first, then the gains of the frames where it moved, two
    // per register.
    std::array<float, stretchLength> exponents;
    int moved = 0;
    for (; moved < numSamples; ++moved)
    {
        const float next = target > env ? (1.0f - att) * target + att * env
                                        : (1.0f - rel) * target + rel * env;
        // A step that leaves the envelope where it was repeats forever: it has settled, and the
        // gain of the rest of the stretch is the current one.
        if (next == env)
            break;
        env = next;
        exponents[(size_t) moved] = -env * dbToNeper;
    }
    expInPlace (exponents.data(), moved);
    // The gain held once settled (and from one stretch to the next) is the maths library's own,
    // so a settled ducker gives exactly what the one-sample-at-a-time form gave.
    const float gain = moved > 0 ? std::exp (-env * dbToNeper) : state.gain;

    if (bothChannels)
    {
        for (int i = 0; i < moved; ++i)
            out[2 * i] = out[2 * i + 1] = exponents[(size_t) i];
        std::fill (out + 2 * moved, out + 2 * numSamples, gain);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            out[2 * i] = i < moved ? exponents[(size_t) i] : gain;
    }

    state.envelope = env;
    state.gain = gain;
}

namespace
{
// One crossover stage for both channels in one register: lanes 0 and 1 are the first section's
// left and right, lanes 2 and 3 the second section's, which works one frame behind (it takes
// the first section's output of the previous step). Each lane keeps its own history, so the
// values are those of running each section on its own.
struct PipelinedStage
{
    FourLanes b0, b1, b2, a1, a2;
    FourLanes in1, in2, out1, out2;
};

// One step of one stage: the first section takes `feed`, the second the first's previous
// output. Writes the second section's output (a band's frame) to `band` and returns what lies
// above this crossover for the first section's previous frame. The histories are passed newest
// first; the new values go over the oldest.
inline FourLanes stepOverwritingOldest (const PipelinedStage& c, const FourLanes& in1, FourLanes& in2,
                                        const FourLanes& out1, FourLanes& out2, FourLanes feed, float* band) noexcept
{
    const auto in = FourLanes::lowHalves (feed, out1);
    const auto out = c.b0 * in + c.b1 * in1 + c.b2 * in2 - c.a1 * out1 - c.a2 * out2;
    out.storeHigh (band);
    const auto next = in1 - out.highToLow();
    in2 = in;
    out2 = out;
    return next;
}

// Steps begin .. end (an even count) where every section has a frame, on local copies the
// compiler can keep in registers. The steps come in pairs: the first writes its newest values
// over the oldest, leaving the newest in the second slot; the second reads them there and
// writes back into the first. That saves the copies a shift of the histories costs.
void runFullSteps (std::array<PipelinedStage, 4>& stages, std::array<FourLanes, 4>& feeds, const float* input,
                   const std::array<float*, 5>& frameZero, int begin, int end) noexcept
{
    auto s0 = stages[0], s1 = stages[1], s2 = stages[2], s3 = stages[3];
    auto f1 = feeds[1], f2 = feeds[2], f3 = feeds[3];
    for (int t = begin; t < end; t += 2)
    {
        auto n0 = stepOverwritingOldest (s0, s0.in1, s0.in2, s0.out1, s0.out2, FourLanes::loadLow (input + 2 * t),
                                         frameZero[0] + 2 * (t - 1));
        auto n1 = stepOverwritingOldest (s1, s1.in1, s1.in2, s1.out1, s1.out2, f1, frameZero[1] + 2 * (t - 3));
        auto n2 = stepOverwritingOldest (s2, s2.in1, s2.in2, s2.out1, s2.out2, f2, frameZero[2] + 2 * (t - 5));
        auto n3 = stepOverwritingOldest (s3, s3.in1, s3.in2, s3.out1, s3.out2, f3, frameZero[3] + 2 * (t - 7));
        n3.storeLow (frameZero[4] + 2 * (t - 7)); // above the last crossover: the top band
        f1 = n0;
        f2 = n1;
        f3 = n2;

        const int u = t + 1;
        n0 = stepOverwritingOldest (s0, s0.in2, s0.in1, s0.out2, s0.out1, FourLanes::loadLow (input + 2 * u),
                                    frameZero[0] + 2 * (u - 1));
        n1 = stepOverwritingOldest (s1, s1.in2, s1.in1, s1.out2, s1.out1, f1, frameZero[1] + 2 * (u - 3));
        n2 = stepOverwritingOldest (s2, s2.in2, s2.in1, s2.out2, s2.out1, f2, frameZero[2] + 2 * (u - 5));
        n3 = stepOverwritingOldest (s3, s3.in2, s3.in1, s3.out2, s3.out1, f3, frameZero[3] + 2 * (u - 7));
        n3.storeLow (frameZero[4] + 2 * (u - 7));
        f1 = n0;
        f2 = n1;
        f3 = n2;
    }
    stages = { s0, s1, s2, s3 };
    feeds[1] = f1;
    feeds[2] = f2;
    feeds[3] = f3;
}
} // namespace

// The four crossover stages as an eight-section pipeline: at step t, section j (the first and
// second of stage 0, then of stage 1, ...) works on frame t - j. Every section thus depends on
// its neighbour's result of the previous step only, and the whole split costs four register-wide
// recursions per frame that the processor overlaps. In the first and last seven steps of a
// stretch the sections without a frame stay as they are. The bands land in `bands`
// (interleaved frames, offset by the padding); the arithmetic and its order are those of one
// channel, one section and one sample at a time.
void BandDucker::splitIntoBands (const float* input, int numSamples, int numChannelsUsed, BandFrames& bands)
{
    constexpr int numSections = 8;
    std::array<PipelinedStage, 4> stages;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        const auto& l = crossovers[0][k];
        const auto& r = numChannelsUsed > 1 ? crossovers[1][k] : crossovers[0][k];
        auto history = [&] (size_t index)
        {
            return FourLanes::of (l.section1[index], r.section1[index], l.section2[index], r.section2[index]);
        };
        stages[k] = { FourLanes::both (l.b0), FourLanes::both (l.b1), FourLanes::both (l.b2), FourLanes::both (l.a1),
                      FourLanes::both (l.a2), history (0), history (1), history (2), history (3) };
    }

    std::array<float*, numBands> frameZero {};
    for (size_t b = 0; b < frameZero.size(); ++b)
        frameZero[b] = bands[b].data() + 2 * bandPad;

    // What is left above stage k's crossover for the frame stage k + 1 takes next.
    std::array<FourLanes, 4> feeds { FourLanes::zero(), FourLanes::zero(), FourLanes::zero(), FourLanes::zero() };

    // One step of stage k, for frames t - 2k (first section) and t - 2k - 1 (second section).
    // The second section's output is band k of its frame; the first section's input one step
    // ago was what lay above the previous crossover for that frame, so their difference is
    // what the next stage takes. `in1` .. `out2` are the histories, newest first.
    auto stageStep = [&] (size_t k, int t, FourLanes& in1, FourLanes& in2, FourLanes& out1, FourLanes& out2,
                          FourLanes& nextFeed)
    {
        const auto& s = stages[k];
        const auto in = FourLanes::lowHalves (feeds[k], out1);
        const auto out = s.b0 * in + s.b1 * in1 + s.b2 * in2 - s.a1 * out1 - s.a2 * out2;
        out.storeHigh (bands[k].data() + 2 * (t - 2 * (int) k - 1 + bandPad));
        nextFeed = in1 - out.highToLow();
        return std::make_pair (in, out);
    };
    auto finishStep = [&] (int t, const std::array<FourLanes, 4>& nextFeeds)
    {
        // Above the last crossover: the top band, for frame t - 7.
        nextFeeds[3].storeLow (bands[4].data() + 2 * (t - 7 + bandPad));
        for (size_t k = 1; k < feeds.size(); ++k)
            feeds[k] = nextFeeds[k - 1];
    };

    // The first and last steps of a stretch, where some sections have no frame: a stage with
    // none is skipped, one with a frame for one section only keeps the other's lanes.
    const auto firstOnly = FourLanes::Mask::of (true, false), secondOnly = FourLanes::Mask::of (false, true);
    auto edgeStep = [&] (int t)
    {
        feeds[0] = t < numSamples ? FourLanes::loadLow (input + 2 * t) : FourLanes::zero();
        std::array<FourLanes, 4> nextFeeds { FourLanes::zero(), FourLanes::zero(), FourLanes::zero(), FourLanes::zero() };
        for (size_t k = 0; k < stages.size(); ++k)
        {
            const int first = t - 2 * (int) k;
            const bool firstHasFrame = first >= 0 && first < numSamples;
            const bool secondHasFrame = first - 1 >= 0 && first - 1 < numSamples;
            if (! firstHasFrame && ! secondHasFrame)
                continue;

            auto& s = stages[k];
            const auto [in, out] = stageStep (k, t, s.in1, s.in2, s.out1, s.out2, nextFeeds[k]);
            if (firstHasFrame && secondHasFrame)
            {
                s.in2 = s.in1;
                s.in1 = in;
                s.out2 = s.out1;
                s.out1 = out;
            }
            else
            {
                const auto active = firstHasFrame ? firstOnly : secondOnly;
                s.in2 = FourLanes::select (active, s.in1, s.in2);
                s.in1 = FourLanes::select (active, in, s.in1);
                s.out2 = FourLanes::select (active, s.out1, s.out2);
                s.out1 = FourLanes::select (active, out, s.out1);
            }
        }
        finishStep (t, nextFeeds);
    };

    const int lastStep = numSamples + numSections - 1;
    int t = 0;
    for (; t < std::min (numSections - 1, numSamples); ++t)
        edgeStep (t);
    const int fullEnd = t + std::max (0, (numSamples - t) / 2 * 2);
    runFullSteps (stages, feeds, input, frameZero, t, fullEnd);
    t = fullEnd;
    for (; t < lastStep; ++t)
        edgeStep (t);

    for (size_t k = 0; k < stages.size(); ++k)
    {
        const auto& s = stages[k];
        for (int c = 0; c < numChannelsUsed; ++c)
        {
            auto& f = crossovers[(size_t) c][k];
            f.section1 = { s.in1.lane (c), s.in2.lane (c), s.out1.lane (c), s.out2.lane (c) };
            f.section2 = { s.in1.lane (c + 2), s.in2.lane (c + 2), s.out1.lane (c + 2), s.out2.lane (c + 2) };
        }
    }
}

// Per stretch: the input gathered into frames (a non-finite sample counts as silence), split
// into the five bands, and the bands weighted by their gains and added in band order, two frames
// per register.
void BandDucker::splitDuckAndSum (float* left, float* right, int numSamples, const StretchGains& gains)
{
    const bool stereo = right != nullptr;
    alignas (16) std::array<float, 2 * stretchLength> frames {};
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = stereo ? right[i] : 0.0f;
        frames[(size_t) (2 * i)] = std::isfinite (l) ? l : 0.0f;
        frames[(size_t) (2 * i + 1)] = std::isfinite (r) ? r : 0.0f;
    }

    alignas (16) BandFrames bands;
    splitIntoBands (frames.data(), numSamples, stereo ? 2 : 1, bands);

    int i = 0;
    for (; i + 4 <= 2 * numSamples; i += 4)
    {
        auto sum = FourLanes::zero();
        for (size_t b = 0; b < (size_t) numBands; ++b)
            sum = sum + FourLanes::load (bands[b].data() + 2 * bandPad + i) * FourLanes::load (gains[b].data() + i);
        sum.store (frames.data() + i);
    }
    if (i < 2 * numSamples) // an odd frame count: the last frame alone
    {
        auto sum = FourLanes::zero();
        for (size_t b = 0; b < (size_t) numBands; ++b)
            sum = sum + FourLanes::loadLow (bands[b].data() + 2 * bandPad + i) * FourLanes::loadLow (gains[b].data() + i);
        sum.storeLow (frames.data() + i);
    }

    for (i = 0; i < numSamples; ++i)
    {
        left[i] = frames[(size_t) (2 * i)];
        if (stereo)
            right[i] = frames[(size_t) (2 * i + 1)];
    }
}
