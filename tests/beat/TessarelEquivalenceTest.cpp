// The beat plug-in's ducker, imager and block gains against the plain forms they had before
// their loops were reshaped for speed (the ducker's passes fused, both channels in one vector
// register, its gains' e^x two at a time; the imager's width and the processor's smoothed gains
// stopping once settled, their sample loops several samples per register): over signals that
// duck and release, with and without a key, with bands off, mono, odd block sizes and bad
// input, the output must stay the same, at least 100 dB below the signal (bit for bit but for
// an e^x rounded the other way now and then, some 170 dB down).
#include "beat/BandDucker.h"
#include "beat/BlockGains.h"
#include "beat/ExpInPlace.h"
#include "beat/StereoImager.h"

#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The ducker as it was written first: every channel split into five band buffers by four
// crossover stages run one after the other, each band's envelope and gain in its own loop, the
// bands summed back. Kept here as the sound the faster form must reproduce.
class ReferenceDucker
{
public:
    static constexpr int numBands = 5;
    static constexpr int numChannels = 2;

    // One band-split stage: a biquad low-pass with alpha = sin(w0)/1.4142, that is Q of about
    // 0.707, run twice in series with the same coefficients, so each stage is a fourth-order
    // low-pass. section1 and section2 hold each pass's own history.
    struct Filter
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        std::array<float, 4> section1 {}, section2 {};

        void setLowPass (double cornerHz, double sampleRate)
        {
            // The corner is capped at 0.45 of the rate so w0 stays below pi. At 48 kHz the cap is
            // 21600 Hz, above every corner used here, so it only bites at low sample rates.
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
            // Setting new coefficients also clears both histories, so a re-prepare starts from
            // silence rather than from state shaped by the old corner.
            section1.fill (0.0f);
            section2.fill (0.0f);
        }

        // The state is copied into locals and written back once at the end. Each history is laid
        // out as { x[n-1], x[n-2], y[n-1], y[n-2] } for a direct-form-I step.
        void process (float* samples, int numSamples)
        {
            auto s1 = section1;
            auto s2 = section2;
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                const float y = b0 * x + b1 * s1[0] + b2 * s1[1] - a1 * s1[2] - a2 * s1[3];
                // The shift drops the oldest input and output. The second pass takes this pass's
                // output y as its input.
                s1 = { x, s1[0], y, s1[2] };
                const float z = b0 * y + b1 * s2[0] + b2 * s2[1] - a1 * s2[2] - a2 * s2[3];
                s2 = { y, s2[0], z, s2[2] };
                samples[i] = z;
            }
            section1 = s1;
            section2 = s2;
        }

        // process checks this after a whole call and clears any stage whose history went to NaN or
        // infinity. Without that, one bad block would poison every later sample.
        bool hasFiniteState() const
        {
            for (auto v : section1)
                if (! std::isfinite (v))
                    return false;
            for (auto v : section2)
                if (! std::isfinite (v))
                    return false;
            return true;
        }
    };

    struct Envelope
    {
        float attackCoef = 0.0f, releaseCoef = 0.0f, fastCoef = 0.0f, envelope = 0.0f;
    };

    // prepare must run before process: it sizes the scratch buffers, sets the crossover corners at
    // this rate, zeroes every envelope and derives the time coefficients.
    void prepare (double rate, int size)
    {
        sampleRate = rate;
        // Held at 1 or more so the chunk loop in process always advances.
        blockSize = std::max (1, size);
        const double corners[4] = { 300.0, 800.0, 2500.0, 6000.0 };
        for (auto& channel : crossovers)
            for (size_t k = 0; k < 4; ++k)
                channel[k].setLowPass (corners[k], sampleRate);
        for (auto& channel : envelopes)
            for (auto& e : channel)
                e = {};
        setTimes();
        // Per channel this is five band buffers plus a remainder buffer. At a prepared block of
        // 512 that is 6 x 2 x 512 = 6144 floats.
        scratch.assign ((size_t) ((numBands + 1) * numChannels * blockSize), 0.0f);
    }

    void setSettings (const BandDucker::Settings& s)
    {
        settings = s;
        setTimes();
    }

    // keys holds one level in dB per band, and the targets are worked out once per call. Every
    // sample of a call therefore chases the same five targets, however long the call is.
    void process (float* const* channels, int numChannelsIn, int numSamples, const float* keys)
    {
        if (! settings.enabled || numSamples <= 0 || numChannelsIn <= 0)
            return;
        const int used = std::min (numChannelsIn, numChannels);
        // The amount scales every band's depth before the 18 dB clamp. For example, amount 14
        // gives a scale of 2, so a depth of 12 becomes 24 and is clamped to 18.
        const float scale = settings.amount / 7.0f;
        std::array<float, numBands> targets {};
        for (int b = 0; b < numBands; ++b)
        {
            const float maxReduction = std::clamp (scale * settings.bandDepth[(size_t) b], 0.0f, 18.0f);
            targets[(size_t) b] = targetReduction (keys[b], settings.threshold, settings.ratio, maxReduction);
        }
        // Calls longer than the prepared block are cut into prepared-size chunks. For example,
        // 4097 samples at a prepared 64 become 64 chunks of 64 and one of 1, and the envelopes
        // carry from chunk to chunk.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min (blockSize, numSamples - start);
            std::array<float*, numChannels> piece {};
            for (int c = 0; c < used; ++c)
                piece[(size_t) c] = channels[c] + start;
            processChunk (piece.data(), used, length, targets);
        }
        // The reported reduction is channel 0's envelope only, and 0 for a band that is switched
        // off.
        for (int b = 0; b < numBands; ++b)
            bandReductionDb[(size_t) b] = settings.bandEnabled[(size_t) b] ? envelopes[0][(size_t) b].envelope : 0.0f;
        for (int c = 0; c < used; ++c)
            for (auto& stage : crossovers[(size_t) c])
                if (! stage.hasFiniteState())
                {
                    stage.section1.fill (0.0f);
                    stage.section2.fill (0.0f);
                }
    }

    std::array<float, numBands> bandReductionDb {};

private:
    // This gives e^(-1/(time in samples)). At 3 ms and 48 kHz the time is 144 samples and the
    // coefficient is about 0.99308. A zero, negative or NaN time or rate gives 0, which makes the
    // envelope jump straight to its target.
    static float smoothingCoef (float timeMs, double rate)
    {
        if (! (rate > 0.0) || ! (timeMs > 0.0f))
            return 0.0f;
        return std::exp (-1.0f / (timeMs / 1000.0f * (float) rate));
    }

    // This is a soft knee running up to 3 dB over the threshold; at over = 3, u is 1 and the slope
    // meets the hard branch's 1 - 1/ratio. For example, with ratio 4 and over = 2: u = 5/6, the
    // divisor is 3 x 0.694 + 1 = 3.083, and the target is 0.676 x 2, about 1.35 dB. With over = 10
    // the target is 0.75 x 10 = 7.5 dB.
    static float targetReduction (float key, float threshold, float ratio, float maxReduction)
    {
        // A NaN key fails isfinite and gives no reduction, which the NanKey case relies on.
        if (! std::isfinite (key) || key <= threshold)
            return 0.0f;
        float target = 0.0f;
        const float over = key - threshold;
        if (over <= 3.0f)
        {
            const float u = (over + 3.0f) / 6.0f;
            target = (1.0f - 1.0f / ((ratio - 1.0f) * u * u + 1.0f)) * over;
        }
        else
        {
            target = (1.0f - 1.0f / ratio) * over;
        }
        // A ratio of zero sends 1/ratio to infinity and the target to minus infinity; this turns
        // that into no reduction.
        if (! std::isfinite (target))
            return 0.0f;
        // The upper bound is never below zero, so a negative maxReduction leaves reduction at 0
        // instead of making the clamp's range inverted.
        return std::clamp (target, 0.0f, std::max (0.0f, maxReduction));
    }

    // Both prepare and setSettings call this, since the coefficients depend on the rate as well as
    // on the attack and release times. Every band and channel gets the same three values.
    void setTimes()
    {
        for (auto& channel : envelopes)
            for (auto& e : channel)
            {
                e.attackCoef = smoothingCoef (settings.attackMs, sampleRate);
                e.releaseCoef = smoothingCoef (settings.releaseMs, sampleRate);
                e.fastCoef = smoothingCoef (3.0f, sampleRate);
            }
    }

    // Buffer index b x numChannels + c, each blockSize long. b = numBands is the remainder buffer
    // used during the split.
    float* band (int b, int c) { return scratch.data() + (size_t) ((b * numChannels + c) * blockSize); }

    void processChunk (float* const* channels, int used, int numSamples, const std::array<float, numBands>& targets)
    {
        // This is ln(10)/20, so exp(-env x dbToNeper) equals 10^(-env/20). For example, an
        // envelope of 6 dB gives a gain of about 0.501.
        constexpr float dbToNeper = 0.11512925465f;
        for (int c = 0; c < used; ++c)
        {
            float* remainder = band (numBands, c);
            for (int i = 0; i < numSamples; ++i)
                remainder[i] = std::isfinite (channels[c][i]) ? channels[c][i] : 0.0f;
            // Each stage low-passes what is left after the bands below it. Bands 0 to 2 are
            // subtracted from the remainder inside the loop, while band 3 is taken off afterwards
            // when band 4 is formed, so the five bands sum back to the finite input.
            for (int b = 0; b < 4; ++b)
            {
                std::memcpy (band (b, c), remainder, sizeof (float) * (size_t) numSamples);
                crossovers[(size_t) c][(size_t) b].process (band (b, c), numSamples);
                if (b < 3)
                    for (int i = 0; i < numSamples; ++i)
                        remainder[i] -= band (b, c)[i];
            }
            for (int i = 0; i < numSamples; ++i)
                band (4, c)[i] = remainder[i] - band (3, c)[i];

            for (int b = 0; b < numBands; ++b)
            {
                // A band that is switched off keeps its envelope frozen and is summed back
                // unscaled.
                if (! settings.bandEnabled[(size_t) b])
                    continue;
                auto& state = envelopes[(size_t) c][(size_t) b];
                const float target = targets[(size_t) b];
                const float att = state.attackCoef;
                // The release coefficient is chosen once per chunk: a target under 0.1 dB releases
                // with the 3 ms fast coefficient instead of the release setting.
                const float rel = target < 0.1f ? state.fastCoef : state.releaseCoef;
                float env = state.envelope;
                float gainEnv = env;
                // The gain starts from the stored envelope and is recomputed only when env
                // changes. Once an envelope has settled, no more exp calls are made.
                float gain = std::exp (-env * dbToNeper);
                for (int i = 0; i < numSamples; ++i)
                {
                    if (target > env)
                        env = (1.0f - att) * target + att * env;
                    else
                        env = (1.0f - rel) * target + rel * env;
                    if (env != gainEnv)
                    {
                        gainEnv = env;
                        gain = std::exp (-env * dbToNeper);
                    }
                    band (b, c)[i] *= gain;
                }
                state.envelope = env;
            }

            // Each channel is overwritten with the sum of its five bands, gained or not.
            std::fill (channels[c], channels[c] + numSamples, 0.0f);
            for (int b = 0; b < numBands; ++b)
                for (int i = 0; i < numSamples; ++i)
                    channels[c][i] += band (b, c)[i];
        }
    }

    double sampleRate = 48000.0;
    int blockSize = 1;
    BandDucker::Settings settings;
    // Four crossover stages for each of the two channels; a mono call leaves channel 1's stages
    // and envelopes untouched.
    std::array<std::array<Filter, 4>, numChannels> crossovers;
    std::array<std::array<Envelope, numBands>, numChannels> envelopes;
    std::vector<float> scratch;
};

// Denormals flushed as the plug-in's processBlock runs, or left as a bare caller has them.
class FlushDenormals
{
public:
    // Saves the SSE control register and restores it in the destructor, so the mode lasts exactly
    // for the object's scope. Without SSE2 it does nothing.
    explicit FlushDenormals (bool on)
    {
#if defined(__SSE2__)
        saved = _mm_getcsr();
        if (on)
            _mm_setcsr (saved | 0x8040); // flush-to-zero and denormals-are-zero
#else
        (void) on;
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE2__)
        _mm_setcsr (saved);
#endif
    }

private:
    unsigned int saved = 0;
};

using Planar = std::array<std::vector<float>, 2>;

// A linear congruential generator shared by both channels, drawn alternately, so one seed fixes
// both. The top 24 bits are divided by 2^24 into [0, 1), then mapped to [-amplitude, amplitude).
Planar noise (size_t n, uint32_t seed, float amplitude)
{
    Planar s { std::vector<float> (n), std::vector<float> (n) };
    uint32_t state = seed;
    for (size_t i = 0; i < n; ++i)
        for (auto& channel : s)
        {
            state = state * 1664525u + 1013904223u;
            channel[i] = ((float) (state >> 8) / 16777216.0f - 0.5f) * 2.0f * amplitude;
        }
    return s;
}

// Noise with a swept sine on top, so every band carries something.
Planar music (size_t n, uint32_t seed)
{
    auto s = noise (n, seed, 0.15f);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // The sweep rises from 60 Hz through 8 octaves to 15360 Hz over the signal. The phase step
        // assumes 48 kHz, even when a test runs at 44.1 kHz.
        const double hz = 60.0 * std::pow (2.0, 8.0 * (double) i / (double) n);
        phase += 2.0 * M_PI * hz / 48000.0;
        s[0][i] += 0.3f * (float) std::sin (phase);
        s[1][i] += 0.25f * (float) std::sin (phase + 0.5);
    }
    return s;
}

using KeySchedule = std::function<std::array<float, 5> (int block)>;

struct DuckerCase
{
    std::string name;
    BandDucker::Settings settings;
    int preparedBlock;
    std::vector<int> blockSizes; // repeated until the signal ends
    KeySchedule keys;
    // Returns how many channels block number `block` is processed with, so mono and stereo calls
    // can be mixed within one render.
    std::function<int (int block)> channelsOfBlock;
    bool badBlock = false; // one block of NaN, infinities and near-overflow samples
    bool flushDenormals = true;
};

void PrintTo (const DuckerCase& c, std::ostream* os)
{
    *os << c.name;
}

std::array<float, 5> steady (float db) { return { db, db, db, db, db }; }

// A key that rises, holds and falls, so envelopes attack, settle and release within the render.
std::array<float, 5> movingKey (int block)
{
    std::array<float, 5> keys {};
    // The keys swing between -80 and -10 dB, each band offset in phase by 0.7 rad, so the bands
    // cross the threshold at different blocks.
    for (int b = 0; b < 5; ++b)
        keys[(size_t) b] = -45.0f + 35.0f * (float) std::sin (0.05 * block + 0.7 * b);
    return keys;
}

// Vocal present for a stretch, then gone (the floor), then back: the fast release and attack.
std::array<float, 5> onAndOff (int block)
{
    // The keys alternate every 40 blocks between the listed levels and the -60 dB floor.
    return (block / 40) % 2 == 0 ? std::array<float, 5> { -20.0f, -12.0f, -30.0f, -8.0f, -25.0f } : steady (-60.0f);
}

int stereo (int) { return 2; }

// This is the error energy over the reference energy, in dB. An exact match returns -400 rather
// than taking log10(0). The floor on the signal energy keeps a silent reference from dividing by
// zero.
double errorDb (const Planar& reference, const Planar& actual, int channels)
{
    double signal = 0.0, error = 0.0;
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < reference[(size_t) c].size(); ++i)
        {
            const double r = reference[(size_t) c][i];
            const double d = (double) actual[(size_t) c][i] - r;
            signal += r * r;
            error += d * d;
        }
    if (error == 0.0)
        return -400.0;
    return 10.0 * std::log10 (error / std::max (signal, 1.0e-30));
}

class TessarelDuckerEquivalence : public testing::TestWithParam<DuckerCase> {};

TEST_P (TessarelDuckerEquivalence, SoundsAsThePlainForm)
{
    const auto& c = GetParam();
    // Lives for the whole test, so both forms run under the same denormal mode.
    FlushDenormals flush (c.flushDenormals);

    ReferenceDucker reference;
    BandDucker ducker;
    reference.prepare (48000.0, c.preparedBlock);
    ducker.prepare (48000.0, c.preparedBlock);
    reference.setSettings (c.settings);
    ducker.setSettings (c.settings);

    const size_t length = 48000;
    auto input = music (length, 7);
    // Samples 20000 to 20599: channel 0 gets NaN on every third sample and infinity otherwise, and
    // channel 1 gets plus or minus 3e38.
    if (c.badBlock)
        for (size_t i = 20000; i < 20600; ++i)
        {
            input[0][i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            input[1][i] = i % 2 == 0 ? 3.0e38f : -3.0e38f;
        }
    auto expected = input;
    auto actual = input;

    int block = 0;
    int maxChannels = 0;
    for (size_t start = 0; start < length; ++block)
    {
        // The block sizes cycle through the case's list, and the last block is trimmed to what
        // remains. For example, the list { 4097, 100 } alternates until 48000 samples are used.
        const int size = (int) std::min<size_t> ((size_t) c.blockSizes[(size_t) block % c.blockSizes.size()], length - start);
        const int channels = c.channelsOfBlock (block);
        maxChannels = std::max (maxChannels, channels);
        const auto keys = c.keys (block);

        float* e[2] = { expected[0].data() + start, expected[1].data() + start };
        float* a[2] = { actual[0].data() + start, actual[1].data() + start };
        reference.process (e, channels, size, keys.data());
        ducker.process (a, channels, size, keys.data());

        // The reference's reported reduction must match the ducker's, read with load(), exactly
        // after every call, not merely within the dB bound.
        for (int b = 0; b < 5; ++b)
            ASSERT_EQ (ducker.bandReductionDb[(size_t) b].load(), reference.bandReductionDb[(size_t) b])
                << "band " << b << ", block " << block;
        start += (size_t) size;
    }

    // Leave out the bad block itself: what the filters make of near-overflow input is bounded,
    // not meaningful, and would swamp the measure.
    if (c.badBlock)
    {
        for (auto* planar : { &expected, &actual })
            for (auto& channel : *planar)
                std::fill (channel.begin() + 20000, channel.begin() + 20600, 0.0f);
    }

    const double db = errorDb (expected, actual, maxChannels);
    EXPECT_LE (db, -100.0);
    RecordProperty ("errorDb", std::to_string (db));
    // By sample 36000, three quarters of a second in, the steady keys have let every envelope
    // settle, so no exp result can differ there.
    if (c.name == "SteadyKey512" || c.name == "NoKey")
    {
        // Once the envelopes have settled the gains are the library's own: bit for bit.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::equal (expected[(size_t) ch].begin() + 36000, expected[(size_t) ch].end(),
                                     actual[(size_t) ch].begin() + 36000)) << ch;
    }
    // Every output sample must be finite, even across the bad block.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (actual[(size_t) ch][i])) << ch << " " << i;
    // Only when no call ever used two channels is channel 1 required to equal the input.
    if (maxChannels < 2)
        EXPECT_EQ (actual[1], input[1]) << "a mono call leaves channel 1 alone";
}

// Each band's key switches between a level and the floor at its own pace, so within a stretch
// some bands have settled while others still move.
std::array<float, 5> bandsInTurn (int block)
{
    // Band b switches every 30(b + 1) + 10 blocks, that is 40, 70, 100, 130 and 160, so the
    // stretches overlap unevenly.
    std::array<float, 5> keys {};
    for (int b = 0; b < 5; ++b)
        keys[(size_t) b] = (block / (30 * (b + 1) + 10)) % 2 == 0 ? -14.0f - 3.0f * (float) b : -60.0f;
    return keys;
}

BandDucker::Settings withBandsOff()
{
    BandDucker::Settings s;
    // Bands 1, 3 and 4 are switched off; they are still summed back, unscaled.
    s.bandEnabled = { true, false, true, false, false };
    return s;
}

BandDucker::Settings deepAndSlow()
{
    BandDucker::Settings s;
    // An amount of 14 gives a scale of 2, so the 18 and 12 dB depths clamp to 18 and band 3's zero
    // depth never ducks.
    s.amount = 14.0f;
    s.threshold = -50.0f;
    s.ratio = 10.0f;
    s.attackMs = 1.0f;
    s.releaseMs = 500.0f;
    s.bandDepth = { 18.0f, 12.0f, 3.0f, 0.0f, 9.0f };
    return s;
}

// The fields are, in order: name, settings, prepared block, block sizes, keys, channels per block,
// bad block and flush denormals. A braced {} gives default Settings.
INSTANTIATE_TEST_SUITE_P (
    Cases, TessarelDuckerEquivalence,
    testing::Values (
        DuckerCase { "SteadyKey512", {}, 512, { 512 }, [] (int) { return steady (-15.0f); }, stereo },
        DuckerCase { "NoKey", {}, 512, { 512 }, [] (int) { return steady (-60.0f); }, stereo },
        DuckerCase { "MovingKeyOddBlocks", {}, 512, { 1, 7, 333, 64, 511 }, movingKey, stereo },
        DuckerCase { "OnAndOffLongBlocks", {}, 64, { 4097, 100 }, onAndOff, stereo },
        DuckerCase { "BandsOff", withBandsOff(), 256, { 256 }, movingKey, stereo },
        DuckerCase { "BandsSettleApart", {}, 256, { 200, 37 }, bandsInTurn, stereo },
        DuckerCase { "DeepFastAttackSlowRelease", deepAndSlow(), 4096, { 4096, 3 }, onAndOff, stereo },
        DuckerCase { "Mono", {}, 512, { 480 }, movingKey, [] (int) { return 1; } },
        DuckerCase { "MonoThenStereo", {}, 512, { 300 }, onAndOff, [] (int block) { return block % 7 < 3 ? 1 : 2; } },
        DuckerCase { "NanAndHugeBlock", {}, 512, { 512 }, movingKey, stereo, true },
        DuckerCase { "DenormalsKept", deepAndSlow(), 512, { 129 }, onAndOff, stereo, false, false },
        DuckerCase { "NanKey", {}, 512, { 256 },
                     [] (int block) { return block % 3 == 0 ? steady (std::numeric_limits<float>::quiet_NaN()) : steady (-10.0f); },
                     stereo }),
    [] (const testing::TestParamInfo<DuckerCase>& info) { return info.param.name; });

// Settings changed between blocks (times, depths, a band switched off and on) take effect at the
// same sample in both forms.
TEST (TessarelDuckerEquivalence, SettingsChangedBetweenBlocks)
{
    ReferenceDucker reference;
    BandDucker ducker;
    reference.prepare (44100.0, 512);
    ducker.prepare (44100.0, 512);

    auto input = music (44100, 3);
    auto expected = input;
    auto actual = input;
    // 100 calls of 441 samples cover the 44100. Every tenth call installs fresh default Settings,
    // so the band switched off last time comes back on while another goes off.
    for (int block = 0; block * 441 < 44100; ++block)
    {
        if (block % 10 == 0)
        {
            BandDucker::Settings s;
            s.attackMs = 1.0f + (float) (block % 30);
            s.releaseMs = 10.0f + 20.0f * (float) (block % 7);
            s.bandEnabled[(size_t) (block / 10) % 5] = false;
            s.bandDepth[2] = (float) (block % 19);
            reference.setSettings (s);
            ducker.setSettings (s);
        }
        const auto keys = movingKey (block);
        const size_t start = (size_t) block * 441;
        float* e[2] = { expected[0].data() + start, expected[1].data() + start };
        float* a[2] = { actual[0].data() + start, actual[1].data() + start };
        reference.process (e, 2, 441, keys.data());
        ducker.process (a, 2, 441, keys.data());
    }
    EXPECT_LE (errorDb (expected, actual, 2), -100.0);
}

// The imager as it was first written: the width smoothed sample by sample to the end of the
// block, the side scaled one frame at a time.
class ReferenceImager
{
public:
    // levelCoef is derived from a 50 ms time in samples, but process applies it once per block.
    // How fast the levels move therefore depends on the block size, in both forms alike.
    void prepare (double rate)
    {
        sampleRate = rate;
        levelCoef = (float) std::exp (-1.0 / (0.05 * sampleRate));
        // Re-running setSettings recomputes the rise and fall coefficients at the new rate.
        setSettings (settings);
    }

    void setSettings (const StereoImager::Settings& s)
    {
        settings = s;
        // The width rises with a 50 ms time and falls with a 200 ms time, whatever the settings
        // hold.
        riseCoef = (float) std::exp (-1.0 / (0.05 * sampleRate));
        fallCoef = (float) std::exp (-1.0 / (0.2 * sampleRate));
    }

    void process (float* left, float* right, int numSamples)
    {
        double midSum = 0.0, sideSum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double l = std::isfinite (left[i]) ? (double) left[i] : 0.0;
            const double r = std::isfinite (right[i]) ? (double) right[i] : 0.0;
            const double mid = (l + r) * 0.5;
            const double side = (l - r) * 0.5;
            midSum += mid * mid;
            sideSum += side * side;
        }
        // The levels are the RMS of mid and side over the finite samples only, and a level that
        // overflows to a non-finite value is reset to zero below.
        const auto m = (float) std::sqrt (midSum / numSamples);
        const auto s = (float) std::sqrt (sideSum / numSamples);
        midLevel = (1.0f - levelCoef) * m + levelCoef * midLevel;
        sideLevel = (1.0f - levelCoef) * s + levelCoef * sideLevel;
        if (! std::isfinite (midLevel))
            midLevel = 0.0f;
        if (! std::isfinite (sideLevel))
            sideLevel = 0.0f;

        const float target = settings.autoWidth ? StereoImager::autoTargetWidth (midLevel, sideLevel, settings)
                                                : settings.manualWidth;
        // The target is fixed for the block while the width takes one step per sample toward it.
        // Only the width at the block's end scales the side, for every sample of the block.
        for (int i = 0; i < numSamples; ++i)
        {
            const float k = target > width ? riseCoef : fallCoef;
            width = (1.0f - k) * target + k * width;
        }

        constexpr double largest = std::numeric_limits<float>::max();
        // Width is in percent: 100 leaves the side as it is, 0 removes it (mono), and 200 doubles
        // it.
        const double gain = width / 100.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double mid = ((double) left[i] + (double) right[i]) * 0.5;
            const double side = ((double) left[i] - (double) right[i]) * 0.5 * gain;
            // The clamp runs in double and turns infinities into the float limit, but a NaN passes
            // straight through. NaN input therefore gives NaN output, which the test checks
            // position by position.
            left[i] = (float) std::clamp (mid + side, -largest, largest);
            right[i] = (float) std::clamp (mid - side, -largest, largest);
        }
    }

    float width = 100.0f;

private:
    double sampleRate = 48000.0;
    StereoImager::Settings settings;
    float riseCoef = 0.0f, fallCoef = 0.0f, levelCoef = 0.0f;
    float midLevel = 0.0f, sideLevel = 0.0f;
};

struct ImagerCase
{
    std::string name;
    StereoImager::Settings settings;
    // With 0 the channels are identical (pure mid); near 1 the right channel is mostly independent
    // noise.
    float sideShare; // right = left * (1 - sideShare) + noise * sideShare
    std::vector<int> blockSizes;
    bool extremes = false; // samples near the float limit, infinities and NaN in some blocks
};

void PrintTo (const ImagerCase& c, std::ostream* os)
{
    *os << c.name;
}

StereoImager::Settings manualWidth (float width)
{
    StereoImager::Settings s;
    s.autoWidth = false;
    s.manualWidth = width;
    return s;
}

class TessarelImagerEquivalence : public testing::TestWithParam<ImagerCase> {};

TEST_P (TessarelImagerEquivalence, SoundsAsThePlainForm)
{
    const auto& c = GetParam();
    FlushDenormals flush (true);
    ReferenceImager reference;
    StereoImager imager;
    reference.prepare (44100.0);
    imager.prepare (44100.0);
    reference.setSettings (c.settings);
    imager.setSettings (c.settings);

    const size_t length = 44100 * 2;
    auto input = music (length, 5);
    const auto spread = noise (length, 9, 0.3f);
    // Only channel 0 of the spread noise is used.
    for (size_t i = 0; i < length; ++i)
        input[1][i] = input[0][i] * (1.0f - c.sideShare) + spread[0][i] * c.sideShare;
    if (c.extremes)
    {
        for (size_t i = 30000; i < 30400; ++i)
        {
            input[0][i] = i % 2 == 0 ? 3.3e38f : -3.1e38f;
            input[1][i] = i % 5 == 0 ? std::numeric_limits<float>::infinity() : (i % 7 == 0 ? std::nanf ("") : -3.3e38f);
        }
    }
    auto expected = input;
    auto actual = input;

    int block = 0;
    for (size_t start = 0; start < length; ++block)
    {
        const int size = (int) std::min<size_t> ((size_t) c.blockSizes[(size_t) block % c.blockSizes.size()], length - start);
        reference.process (expected[0].data() + start, expected[1].data() + start, size);
        float* a[2] = { actual[0].data() + start, actual[1].data() + start };
        imager.process (a, 2, size);
        // The imager's width, read with load(), must equal the reference's exactly at the end of
        // every block.
        ASSERT_EQ (imager.currentWidth.load(), reference.width) << "block " << block;
        start += (size_t) size;
    }

    // Both forms must have NaN at the same positions. Those samples are then zeroed in both, so
    // errorDb does not become NaN.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < length; ++i)
        {
            const float e = expected[(size_t) ch][i], a = actual[(size_t) ch][i];
            ASSERT_TRUE (std::isnan (e) == std::isnan (a)) << ch << " " << i;
            if (std::isnan (e))
                expected[(size_t) ch][i] = actual[(size_t) ch][i] = 0.0f;
        }
    const double db = errorDb (expected, actual, 2);
    EXPECT_LE (db, -100.0);
    RecordProperty ("errorDb", std::to_string (db));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, TessarelImagerEquivalence,
    testing::Values (ImagerCase { "AutoNearlyMono", {}, 0.05f, { 512 } },
                     ImagerCase { "AutoWide", {}, 0.9f, { 64 } },
                     ImagerCase { "AutoOddBlocks", {}, 0.4f, { 1, 2, 3, 333, 4097 } },
                     ImagerCase { "ManualNarrowToMono", manualWidth (0.0f), 0.5f, { 480 } },
                     ImagerCase { "ManualUnchanged", manualWidth (100.0f), 0.5f, { 256, 7 } },
                     ImagerCase { "ManualDouble", manualWidth (200.0f), 0.5f, { 4096 } },
                     ImagerCase { "ExtremesNearTheLimit", {}, 0.3f, { 128, 5 }, true }),
    [] (const testing::TestParamInfo<ImagerCase>& info) { return info.param.name; });

// The processor's smoothed gain as it was first written: one step and one multiply per sample.
float referenceSmoothedGain (float* const* channels, int numChannels, int numSamples, float smoothed, float target,
                             float coef)
{
    for (int i = 0; i < numSamples; ++i)
    {
        smoothed = coef * smoothed + (1.0f - coef) * target;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= smoothed;
    }
    return smoothed;
}

struct GainCase
{
    float start, target, coef;
    int channels;
};

class TessarelSmoothedGainEquivalence : public testing::TestWithParam<GainCase> {};

TEST_P (TessarelSmoothedGainEquivalence, SameSamplesAndSameEndGain)
{
    const auto& c = GetParam();
    auto expected = music (30000, 17);
    auto actual = expected;
    float referenceGain = c.start, gain = c.start;
    // Cycling these sizes spreads block edges over every alignment of a vector register.
    const int sizes[] = { 1, 64, 333, 4096, 7 };
    size_t start = 0;
    for (int block = 0; start < expected[0].size(); ++block)
    {
        const int size = (int) std::min<size_t> ((size_t) sizes[block % 5], expected[0].size() - start);
        float* e[2] = { expected[0].data() + start, expected[1].data() + start };
        float* a[2] = { actual[0].data() + start, actual[1].data() + start };
        referenceGain = referenceSmoothedGain (e, c.channels, size, referenceGain, c.target, c.coef);
        gain = blockgains::applySmoothedGain (a, c.channels, size, gain, c.target, c.coef);
        // The end gain must be bit-equal after each block, since it seeds the next call.
        ASSERT_EQ (gain, referenceGain) << "block " << block;
        start += (size_t) size;
    }
    EXPECT_LE (errorDb (expected, actual, 2), -100.0);
    // Smoothed gains must match sample for sample here, bit for bit, not only within the dB bound.
    EXPECT_EQ (expected[0], actual[0]);
    EXPECT_EQ (expected[1], actual[1]);
}

// The limiter's coefficient and the vocal command's; at unity, rising, falling to silence.
INSTANTIATE_TEST_SUITE_P (Cases, TessarelSmoothedGainEquivalence,
                          testing::Values (GainCase { 1.0f, 1.0f, 0.9995f, 2 }, GainCase { 1.0f, 0.25f, 0.9995f, 2 },
                                           GainCase { 0.3f, 3.98f, 0.999f, 2 }, GainCase { 1.0f, 0.0f, 0.999f, 1 },
                                           GainCase { 0.5f, 0.5f, 0.9995f, 2 }));

// NaN, infinities, the float limits, denormals and ordinary values through the entry and exit
// guards, against the per-sample forms they replaced.
TEST (TessarelSampleGuardsEquivalence, SameOutputForEverySpecialValue)
{
    constexpr float largest = std::numeric_limits<float>::max();
    const float specials[] = { 0.0f, -0.0f, 0.5f, -0.25f, largest, -largest, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(), 1.0e30f };
    std::vector<float> input;
    // The 13 values times 7 repeats give 91 samples. Scaling by repeat + 1 also makes new cases,
    // for example the float limit times 2 overflowing to infinity.
    for (int repeat = 0; repeat < 7; ++repeat) // odd lengths and every alignment of a register
        for (auto v : specials)
            input.push_back (v * (float) (repeat + 1));

    auto expectedFinite = input;
    for (auto& x : expectedFinite)
        if (! std::isfinite (x))
            x = 0.0f;
    auto finite = input;
    blockgains::zeroNonFinite (finite.data(), (int) finite.size());

    auto expectedBounded = input;
    for (auto& x : expectedBounded)
        x = std::isnan (x) ? 0.0f : std::clamp (x, -largest, largest);
    auto bounded = input;
    blockgains::boundToFloatRange (bounded.data(), (int) bounded.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        // The bytes are compared so that -0.0 against 0.0 and NaN patterns count as differences,
        // which == would hide.
        EXPECT_EQ (std::memcmp (&finite[i], &expectedFinite[i], sizeof (float)), 0) << i << ": " << input[i];
        EXPECT_EQ (std::memcmp (&bounded[i], &expectedBounded[i], sizeof (float)), 0) << i << ": " << input[i];
    }
}

// The ducker's e^x over the exponents its gains use (0 to -18 dB and beyond) and odd counts:
// within one unit in the last place of the maths library's, equal to it almost everywhere, and
// exactly 1 at zero (an envelope at rest is unity gain).
TEST (TessarelExpEquivalence, MatchesTheLibraryToTheLastBit)
{
    std::vector<float> x;
    // There are 200002 points from -3 to 0.5. An exponent of -3 is about -26 dB of gain.
    for (int i = 0; i <= 200001; ++i)
        x.push_back (-3.0f + 3.5f * (float) i / 200001.0f);
    x.push_back (0.25f);
    x.push_back (0.0f);
    x.push_back (-0.0f); // an odd count: the last one goes alone
    auto e = x;
    expInPlace (e.data(), (int) e.size());

    int differing = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float expected = std::exp (x[i]);
        // The allowed difference is one step of float spacing just above the library's result.
        ASSERT_LE (std::abs (e[i] - expected), std::nextafter (expected, 100.0f) - expected) << x[i];
        differing += e[i] != expected ? 1 : 0;
    }
    // Fewer than one result in a thousand may differ from the library's at all.
    EXPECT_LT (differing, (int) x.size() / 1000);
    EXPECT_EQ (e[e.size() - 1], 1.0f);
    EXPECT_EQ (e[e.size() - 2], 1.0f);
}
} // namespace
