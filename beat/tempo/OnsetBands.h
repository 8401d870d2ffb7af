// The tempo detector's ear: splits each hop of music into three bands and measures how the bands
// rise, giving an onset strength for the periodicity, the snare band's rise for the backbeat, and
// onsets (local peaks of the strength) weighted by their accent.
#pragma once

#include <array>
#include <cstdint>

class OnsetBands
{
public:
    static constexpr int numBands = 3;

    /** What one hop gave. Nothing is valid when the hop's energies were not finite. */
    struct Hop
    {
        bool valid = false;
        float strength = 0.0f;        // onset strength, its running mean removed
        float snare = 0.0f;           // the snare band's rise, its running mean removed
        float kickRise = 0.0f;        // each band's linear rise: the low band (over four hops),
        float snareRise = 0.0f;       // the snare band less what a kick brings to it,
        float hatRise = 0.0f;         // and the hats and cymbals
        bool onset = false;           // the previous hop was an onset ...
        int64_t onsetPosition = 0;    // ... at this clock sample (the middle of that hop)
        float onsetAccent = 0.0f;     // ... with this weight (the bands' summed linear rise)
    };

    /** Sets the coefficients for a sample rate and hop size and starts afresh. */
    void prepare (double sampleRate, double hopSize);

    /** Forgets the music heard so far; keeps the coefficients. */
    void reset();

    /** Measures one hop of samples that starts at clock sample `hopStart`. */
    Hop analyse (const float* samples, int numSamples, int64_t hopStart);

    /** Hops analysed since the last reset. */
    int64_t frames() const noexcept { return analysed; }

private:
    // The music is split into three bands (kick and bass below 120 Hz, snare and chords from
    // 300 Hz (second order, so that a kick's body stays out) to 2.5 kHz, hats and cymbals above
    // 5 kHz) and measured once per hop. From the bands' hop energies come:
    // - the onset strength: each band's rise in log level against its own running level, so a soft
    //   hat counts next to a loud kick and a slowly swelling chord or a bass note on top of a
    //   ringing one counts little;
    // - the snare band's linear rise, less what a kick brings to it (the backbeat);
    // - onsets for the bar grid and the downbeat vote: local peaks of the onset strength above an
    //   adaptive threshold, weighted by the bands' summed linear rise (an accent as loud as it is).
    std::array<float, 5> coef {};           // one-pole low-passes: 120, 120, 300, 2500, 5000 Hz
    std::array<float, 6> lp {};             // their states
    std::array<float, numBands> meanEnergy {};
    std::array<float, numBands> prevLog {};
    std::array<std::array<float, 2>, numBands> prevLevel {};
    float strengthMean = 0.0f, snareMean = 0.0f;
    float threshold = 0.003f;
    float prevStrength = 0.0f, earlierStrength = 0.0f, prevRise = 0.0f;
    std::array<float, 2> prevWindowLevel {};  // the low band's four-hop level, the last two hops
    std::array<float, 4> lowHistory {};     // the low band's energy of the last hops
    int64_t analysed = 0;                   // hops analysed since the start of detection
    int64_t lastOnsetSample = 0;
    bool anyOnset = false;

    float thresholdDecay = 0.97f;        // onset threshold decay per hop (200 ms)
    float bandLevelCoef = 0.99f;         // per hop: the bands' running level
    float strengthMeanCoef = 0.99f;      // per hop: the onset strengths' running mean
    int64_t onsetHoldOffSamples = 2205;  // the shortest gap between two onsets
};
